package ravnik.pelta.impl;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.File;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.function.Function;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class NativeLibraryTest {
    private static final byte[] LIBRARY_BYTES = {0x7f, 'E', 'L', 'F', 1, 2, 3};
    private static final String X86_RESOURCE = "/native/linux-x86_64/libpi_dht.so";

    @TempDir
    Path temp;

    /** Records every load; the files in {@code failing} do not load. */
    private static final class RecordingLoader implements NativeLibrary.Loader {
        final List<String> loaded = new ArrayList<>();
        final Set<String> failing = new HashSet<>();
        final List<byte[]> contents = new ArrayList<>();

        @Override
        public void load(String absolutePath) {
            loaded.add(absolutePath);
            try {
                contents.add(Files.readAllBytes(Path.of(absolutePath)));
            } catch (java.io.IOException e) {
                contents.add(null);
            }
            if (failing.contains(absolutePath) || failing.contains("*")) {
                throw new UnsatisfiedLinkError(absolutePath + ": wrong ELF class");
            }
        }
    }

    private static Function<String, InputStream> jarWith(String name) {
        return resource -> resource.equals(name) ? new ByteArrayInputStream(LIBRARY_BYTES) : null;
    }

    private static final Function<String, InputStream> EMPTY_JAR = resource -> null;

    private static final Function<String, InputStream> UNUSED_JAR = resource -> {
        throw new AssertionError("the jar was searched for " + resource);
    };

    @ParameterizedTest
    @CsvSource(nullValues = "none", value = {
        "Linux, amd64, linux-x86_64",
        "Linux, x86_64, linux-x86_64",
        "Linux, aarch64, none",
        "Linux, ppc64le, none",
        "Mac OS X, x86_64, none",
        "Windows 10, amd64, none",
        "none, amd64, none",
    })
    void platformDirectoryOfTheJar(String osName, String osArch, String platform) {
        assertEquals(platform, NativeLibrary.platform(osName, osArch));
    }

    @Test
    void aNamedFileIsLoadedAndNothingElse() {
        RecordingLoader loader = new RecordingLoader();
        Path file = temp.resolve("custom.so");

        Path got = NativeLibrary.load(file.toString(), "Linux", "amd64", UNUSED_JAR,
                temp.toString(), loader);

        assertEquals(file, got);
        assertEquals(List.of(file.toString()), loader.loaded);
    }

    @Test
    void aNamedFileThatDoesNotLoadIsAnErrorWithoutFallingBack() throws Exception {
        RecordingLoader loader = new RecordingLoader();
        loader.failing.add("*");
        Path onLibraryPath = Files.write(temp.resolve(NativeLibrary.FILE_NAME), LIBRARY_BYTES);

        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibrary.load("/opt/missing/libpi_dht.so", "Linux", "amd64",
                        UNUSED_JAR, temp.toString(), loader));

        assertEquals(List.of("/opt/missing/libpi_dht.so"), loader.loaded);
        assertTrue(error.getMessage().contains("-Dravnik.pelta.dht.library=/opt/missing/libpi_dht.so"
                + ": /opt/missing/libpi_dht.so: wrong ELF class"), error.getMessage());
        assertFalse(error.getMessage().contains(onLibraryPath.toString()), error.getMessage());
    }

    @Test
    void theJarCopyIsExtractedPrivatelyAndLoaded() throws Exception {
        RecordingLoader loader = new RecordingLoader();

        Path got = NativeLibrary.load(null, "Linux", "amd64", jarWith(X86_RESOURCE), "", loader);

        assertEquals(List.of(got.toString()), loader.loaded);
        assertArrayEquals(LIBRARY_BYTES, loader.contents.get(0));
        assertEquals(NativeLibrary.FILE_NAME, got.getFileName().toString());
        assertEquals("rw-------",
                PosixFilePermissions.toString(Files.getPosixFilePermissions(got)));
        assertEquals("rwx------",
                PosixFilePermissions.toString(Files.getPosixFilePermissions(got.getParent())));
    }

    @Test
    void withoutAJarCopyTheLibraryPathIsSearchedInOrder() throws Exception {
        RecordingLoader loader = new RecordingLoader();
        Path empty = Files.createDirectory(temp.resolve("empty"));
        Path first = Files.createDirectory(temp.resolve("first"));
        Path second = Files.createDirectory(temp.resolve("second"));
        Path wanted = Files.write(first.resolve(NativeLibrary.FILE_NAME), LIBRARY_BYTES);
        Files.write(second.resolve(NativeLibrary.FILE_NAME), LIBRARY_BYTES);
        String libraryPath = empty + File.pathSeparator + File.pathSeparator + first
                + File.pathSeparator + second;

        Path got = NativeLibrary.load(null, "Linux", "amd64", EMPTY_JAR, libraryPath, loader);

        assertEquals(wanted, got);
        assertEquals(List.of(wanted.toString()), loader.loaded);
    }

    @Test
    void aJarCopyThatDoesNotLoadFallsBackToTheLibraryPath() throws Exception {
        RecordingLoader loader = new RecordingLoader();
        Path wanted = Files.write(temp.resolve(NativeLibrary.FILE_NAME), LIBRARY_BYTES);
        Function<String, InputStream> jar = jarWith(X86_RESOURCE);
        // Whatever is extracted fails to load; only the library path copy loads.
        NativeLibrary.Loader picky = path -> {
            if (!path.equals(wanted.toString())) {
                loader.failing.add(path);
            }
            loader.load(path);
        };

        Path got = NativeLibrary.load(null, "Linux", "amd64", jar, temp.toString(), picky);

        assertEquals(wanted, got);
        assertEquals(2, loader.loaded.size());
    }

    @Test
    void nothingFoundNamesThePlatformAndEveryPlaceTried() {
        RecordingLoader loader = new RecordingLoader();

        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibrary.load(null, "Linux", "amd64", EMPTY_JAR,
                        "/nonexistent/a:/nonexistent/b", loader));

        String message = error.getMessage();
        for (String part : List.of("platform linux-x86_64 (os.name=Linux, os.arch=amd64)",
                "jar: no " + X86_RESOURCE, "java.library.path=/nonexistent/a:/nonexistent/b",
                "-Dravnik.pelta.dht.library=")) {
            assertTrue(message.contains(part), part + " missing from: " + message);
        }
        assertEquals(List.of(), loader.loaded);
    }

    @Test
    void anUnsupportedPlatformSkipsTheJarAndSaysSo() {
        RecordingLoader loader = new RecordingLoader();

        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibrary.load(null, "Linux", "riscv64", UNUSED_JAR, "", loader));

        assertTrue(error.getMessage().contains("platform unsupported (os.name=Linux, os.arch=riscv64)"
                + "; tried: jar: no library is bundled for this platform"), error.getMessage());
    }
}
