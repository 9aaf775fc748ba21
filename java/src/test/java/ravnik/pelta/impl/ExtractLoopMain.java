package ravnik.pelta.impl;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;

/**
 * Run in child JVMs by the tests: once its standard input gives a line,
 * extracts and "loads" the jar's copy into the temporary directory named by
 * its first argument as many times as its second says, as JVMs starting at
 * the same time do, and prints how many of those failed: a copy that could
 * not be made, or that was not there whole when it was loaded.
 */
public final class ExtractLoopMain {
    private ExtractLoopMain() {
    }

    /** Extracts {@code rounds} times into {@code temp}; the number that failed. */
    static int extractRepeatedly(Path temp, int rounds) {
        int failures = 0;
        NativeLibrary.Loader checking = path -> {
            try {
                if (!Arrays.equals(NativeLibraryTest.LIBRARY_BYTES, Files.readAllBytes(Paths.get(path)))) {
                    throw new UnsatisfiedLinkError(path + ": not the whole library");
                }
            } catch (java.io.IOException e) {
                throw new UnsatisfiedLinkError(path + ": " + e);
            }
        };
        for (int round = 0; round < rounds; round++) {
            try {
                NativeLibrary.load(null, "Linux", "amd64", NativeLibraryTest.NOT_ARM,
                        NativeLibraryTest.jarWith(NativeLibraryTest.X86_RESOURCE), "", checking, temp);
            } catch (UnsatisfiedLinkError e) {
                failures++;
            }
        }
        return failures;
    }

    public static void main(String[] args) throws Exception {
        System.out.println("ready");
        System.out.flush();
        new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8)).readLine();
        System.out.println("failures=" + extractRepeatedly(Paths.get(args[0]), Integer.parseInt(args[1])));
        System.out.flush();
    }
}
