package ravnik.pelta.impl;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;

/**
 * Run in a child JVM by the tests: extracts and "loads" the jar's copy into
 * the given temporary directory again and again, the loader taking the name
 * it is given as System.load does (made canonical, then opened by that name,
 * as the dynamic loader opens it), and prints how many of the files opened
 * were not the copy written (another owner, other bytes), how many loads
 * failed and how many succeeded.
 */
public final class SwapRaceMain {
    private SwapRaceMain() {
    }

    public static void main(String[] args) throws Exception {
        Path temp = Paths.get(args[0]);
        int rounds = Integer.parseInt(args[1]);
        int uid = ExtractedCopies.fileSystemUid();
        int[] foreign = {0};
        NativeLibrary.Loader opening = path -> {
            try {
                Path file = Paths.get(new java.io.File(path).getCanonicalPath());
                byte[] bytes = Files.readAllBytes(file);
                int owner = (Integer) Files.getAttribute(file, "unix:uid");
                if (owner != uid || !Arrays.equals(NativeLibraryTest.LIBRARY_BYTES, bytes)) {
                    foreign[0]++;
                }
            } catch (java.io.IOException e) {
                throw new UnsatisfiedLinkError(path + ": " + e);
            }
        };
        int failed = 0;
        for (int round = 0; round < rounds; round++) {
            try {
                NativeLibrary.load(null, "Linux", "amd64", NativeLibraryTest.NOT_ARM,
                        NativeLibraryTest.jarWith(NativeLibraryTest.X86_RESOURCE), "", opening, temp);
            } catch (UnsatisfiedLinkError e) {
                failed++;
            }
        }
        System.out.println("foreign=" + foreign[0] + " failed=" + failed + " loaded="
                + (rounds - failed));
        System.out.flush();
    }
}
