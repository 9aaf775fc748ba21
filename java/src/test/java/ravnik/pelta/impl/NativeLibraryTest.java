package ravnik.pelta.impl;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.io.File;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.function.Function;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import ravnik.pelta.impl.NativeLibrary.ArmFloatAbi;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

class NativeLibraryTest {
    private static final byte[] LIBRARY_BYTES = {0x7f, 'E', 'L', 'F', 1, 2, 3};
    private static final String X86_RESOURCE = "/ravnik/pelta/impl/native/linux-x86_64/libpi_dht.so";

    @TempDir
    Path temp;

    /** Records every load; the files in {@code failing} do not load. */
    private static final class RecordingLoader implements NativeLibrary.Loader {
        final List<String> loaded = new ArrayList<>();
        final Set<String> failing = new HashSet<>();
        final List<byte[]> contents = new ArrayList<>();
        /** "file permissions, directory permissions" of each file as it was loaded. */
        final List<String> permissions = new ArrayList<>();

        @Override
        public void load(String absolutePath) {
            loaded.add(absolutePath);
            try {
                Path file = Path.of(absolutePath);
                permissions.add(PosixFilePermissions.toString(Files.getPosixFilePermissions(file))
                        + ", " + PosixFilePermissions.toString(
                                Files.getPosixFilePermissions(file.getParent())));
            } catch (java.io.IOException e) {
                permissions.add(null);
            }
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

    private static final Supplier<ArmFloatAbi> NOT_ARM = () -> {
        throw new AssertionError("the float ABI was asked for on a JVM that is not 32-bit ARM");
    };

    @ParameterizedTest
    @CsvSource(nullValues = "none", value = {
        "Linux, amd64, none, linux-x86_64",
        "Linux, x86_64, none, linux-x86_64",
        "Linux, arm, HARD, linux-armhf",
        "Linux, armv6l, HARD, linux-armhf",
        "Linux, armv7l, HARD, linux-armhf",
        // The dynamic loader refuses a library of the other convention itself.
        "Linux, arm, UNKNOWN, linux-armhf",
        "Linux, arm, SOFT, none",
        "Linux, armv6l, SOFT, none",
        "Linux, aarch64, none, linux-aarch64",
        "Linux, AArch64, none, linux-aarch64",
        "Linux, ppc64le, none, none",
        "Mac OS X, x86_64, none, none",
        "Windows 10, amd64, none, none",
        "none, amd64, none, none",
    })
    void platformDirectoryOfTheJar(String osName, String osArch, ArmFloatAbi floatAbi,
            String platform) {
        assertEquals(platform, NativeLibrary.platform(osName, osArch, floatAbi));
    }

    /** The first 52 bytes of an ELF file: identification, machine and flags. */
    private static byte[] elfHeader(int elfClass, int byteOrder, int machine, int flags) {
        ByteBuffer header = ByteBuffer.allocate(52).order(
                byteOrder == 2 ? ByteOrder.BIG_ENDIAN : ByteOrder.LITTLE_ENDIAN);
        header.put(new byte[] {0x7f, 'E', 'L', 'F', (byte) elfClass, (byte) byteOrder, 1});
        header.putShort(16, (short) 3); // ET_DYN
        header.putShort(18, (short) machine);
        header.putInt(36, flags);
        return header.array();
    }

    static Stream<Arguments> elfHeaders() {
        byte[] notElf = elfHeader(1, 1, 40, 0x05000400);
        notElf[1] = 'X';
        return Stream.of(
                Arguments.of("armhf", elfHeader(1, 1, 40, 0x05000400), ArmFloatAbi.HARD),
                Arguments.of("armhf with BE8 and other flags",
                        elfHeader(1, 1, 40, 0x05800402), ArmFloatAbi.HARD),
                Arguments.of("armel", elfHeader(1, 1, 40, 0x05000200), ArmFloatAbi.SOFT),
                Arguments.of("EABI 4, before hard-float existed",
                        elfHeader(1, 1, 40, 0x04000400), ArmFloatAbi.SOFT),
                Arguments.of("old ABI", elfHeader(1, 1, 40, 0x00000000), ArmFloatAbi.SOFT),
                Arguments.of("EABI 5 marked neither way",
                        elfHeader(1, 1, 40, 0x05000000), ArmFloatAbi.UNKNOWN),
                Arguments.of("big-endian ARM", elfHeader(1, 2, 40, 0x05000400), ArmFloatAbi.UNKNOWN),
                Arguments.of("x86-64", elfHeader(2, 1, 62, 0), ArmFloatAbi.UNKNOWN),
                Arguments.of("32-bit x86", elfHeader(1, 1, 3, 0x400), ArmFloatAbi.UNKNOWN),
                Arguments.of("not ELF", notElf, ArmFloatAbi.UNKNOWN),
                Arguments.of("cut short", Arrays.copyOf(elfHeader(1, 1, 40, 0x05000400), 40),
                        ArmFloatAbi.UNKNOWN),
                Arguments.of("nothing read", null, ArmFloatAbi.UNKNOWN));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("elfHeaders")
    void floatAbiFromTheElfHeader(String what, byte[] header, ArmFloatAbi expected) {
        assertEquals(expected, NativeLibrary.armFloatAbi(header));
    }

    @Test
    void aNamedFileIsLoadedAndNothingElse() {
        RecordingLoader loader = new RecordingLoader();
        Path file = temp.resolve("custom.so");

        Path got = NativeLibrary.load(file.toString(), "Linux", "amd64", NOT_ARM, UNUSED_JAR,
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
                () -> NativeLibrary.load("/opt/missing/libpi_dht.so", "Linux", "amd64", NOT_ARM,
                        UNUSED_JAR, temp.toString(), loader));

        assertEquals(List.of("/opt/missing/libpi_dht.so"), loader.loaded);
        assertTrue(error.getMessage().contains("-Dravnik.pelta.dht.library=/opt/missing/libpi_dht.so"
                + ": /opt/missing/libpi_dht.so: wrong ELF class"), error.getMessage());
        assertFalse(error.getMessage().contains(onLibraryPath.toString()), error.getMessage());
    }

    @ParameterizedTest
    @CsvSource(nullValues = "none", value = {
        "amd64, none, /ravnik/pelta/impl/native/linux-x86_64/libpi_dht.so",
        "arm, HARD, /ravnik/pelta/impl/native/linux-armhf/libpi_dht.so",
        "aarch64, none, /ravnik/pelta/impl/native/linux-aarch64/libpi_dht.so",
    })
    void theJarCopyIsExtractedPrivatelyLoadedAndDeleted(String osArch, ArmFloatAbi floatAbi,
            String resource) throws Exception {
        RecordingLoader loader = new RecordingLoader();
        Supplier<ArmFloatAbi> abi = floatAbi == null ? NOT_ARM : () -> floatAbi;

        Path got = NativeLibrary.load(null, "Linux", osArch, abi, jarWith(resource), "", loader,
                temp);

        assertEquals(List.of(got.toString()), loader.loaded);
        assertArrayEquals(LIBRARY_BYTES, loader.contents.get(0));
        assertEquals(NativeLibrary.FILE_NAME, got.getFileName().toString());
        assertEquals(List.of("rw-------, rwx------"), loader.permissions);
        // Loaded, the copy is gone at once: nothing to leave behind.
        assertEquals(temp, got.getParent().getParent());
        assertFalse(Files.exists(got.getParent()), got.getParent().toString());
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

        Path got = NativeLibrary.load(null, "Linux", "amd64", NOT_ARM, EMPTY_JAR, libraryPath,
                loader);

        assertEquals(wanted, got);
        assertEquals(List.of(wanted.toString()), loader.loaded);
    }

    @Test
    void aJarCopyThatDoesNotLoadFallsBackToTheLibraryPath() throws Exception {
        RecordingLoader loader = new RecordingLoader();
        Path libraries = Files.createDirectory(temp.resolve("libraries"));
        Path wanted = Files.write(libraries.resolve(NativeLibrary.FILE_NAME), LIBRARY_BYTES);
        Function<String, InputStream> jar = jarWith(X86_RESOURCE);
        // Whatever is extracted fails to load; only the library path copy loads.
        NativeLibrary.Loader picky = path -> {
            if (!path.equals(wanted.toString())) {
                loader.failing.add(path);
            }
            loader.load(path);
        };

        Path got = NativeLibrary.load(null, "Linux", "amd64", NOT_ARM, jar, libraries.toString(),
                picky, temp);

        assertEquals(wanted, got);
        assertEquals(2, loader.loaded.size());
        // The extracted copy that failed is deleted all the same.
        Path extracted = Path.of(loader.loaded.get(0));
        assertEquals(temp, extracted.getParent().getParent());
        assertFalse(Files.exists(extracted.getParent()), extracted.getParent().toString());
        assertEquals(List.of(libraries), listing(temp));
    }

    private static List<Path> listing(Path directory) throws java.io.IOException {
        try (Stream<Path> entries = Files.list(directory)) {
            return entries.sorted().collect(java.util.stream.Collectors.toList());
        }
    }

    /** An extraction directory as a JVM leaves it when killed before it deletes it. */
    private Path leftOver(String name, boolean withLockFile) throws java.io.IOException {
        Path directory = Files.createDirectory(temp.resolve(name));
        Files.write(directory.resolve(NativeLibrary.FILE_NAME), LIBRARY_BYTES);
        if (withLockFile) {
            Files.createFile(directory.resolve(NativeLibrary.LOCK_FILE_NAME));
        }
        return directory;
    }

    @Test
    void extractingSweepsTheCopiesOfKilledJvmsAndNothingElse() throws Exception {
        Path stale = leftOver("pi_dht-123", true);
        Path noLockFile = leftOver("pi_dht-456", false);
        Path otherProgram = leftOver("other-789", true);
        Path plainFile = Files.write(temp.resolve("pi_dht-file"), LIBRARY_BYTES);
        Path heldHere = leftOver("pi_dht-held", true);
        RecordingLoader loader = new RecordingLoader();

        try (java.nio.channels.FileChannel channel = java.nio.channels.FileChannel.open(
                heldHere.resolve(NativeLibrary.LOCK_FILE_NAME),
                java.nio.file.StandardOpenOption.WRITE)) {
            channel.lock();
            NativeLibrary.load(null, "Linux", "amd64", NOT_ARM, jarWith(X86_RESOURCE), "",
                    loader, temp);
        }

        assertEquals(List.of(heldHere, noLockFile, plainFile, otherProgram).stream().sorted()
                .collect(java.util.stream.Collectors.toList()), listing(temp));
        assertFalse(Files.exists(stale));
    }

    @Test
    void aCopyInUseByAnotherJvmIsKeptUntilThatJvmIsKilled() throws Exception {
        Path inUse = leftOver("pi_dht-in-use", true);
        try (ChildJvm child = new ChildJvm(HoldLockMain.class,
                inUse.resolve(NativeLibrary.LOCK_FILE_NAME).toString())) {
            assertEquals("locked", child.readLine());

            NativeLibrary.sweepStaleCopies(temp);
            assertTrue(Files.exists(inUse.resolve(NativeLibrary.FILE_NAME)));

            child.kill();
            NativeLibrary.sweepStaleCopies(temp);
            assertFalse(Files.exists(inUse));
        }
    }

    @Test
    void nothingFoundNamesThePlatformAndEveryPlaceTried() {
        RecordingLoader loader = new RecordingLoader();

        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibrary.load(null, "Linux", "amd64", NOT_ARM, EMPTY_JAR,
                        "/nonexistent/a:/nonexistent/b", loader));

        String message = error.getMessage();
        for (String part : List.of("platform linux-x86_64 (os.name=Linux, os.arch=amd64)",
                "jar: no " + X86_RESOURCE, "java.library.path=/nonexistent/a:/nonexistent/b",
                "-Dravnik.pelta.dht.library=")) {
            assertTrue(message.contains(part), part + " missing from: " + message);
        }
        assertEquals(List.of(), loader.loaded);
    }

    /** A jar built without the 64-bit ARM copy, on a 64-bit Raspberry Pi OS. */
    @Test
    void aJarWithoutThisPlatformsCopyNamesThePlatformAndWhatWasTried() {
        RecordingLoader loader = new RecordingLoader();
        Function<String, InputStream> armhfOnly = jarWith("/ravnik/pelta/impl/native/linux-armhf/libpi_dht.so");

        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibrary.load(null, "Linux", "aarch64", NOT_ARM, armhfOnly, "", loader));

        assertEquals(List.of(), loader.loaded, "the 32-bit copy is never tried");
        assertTrue(error.getMessage().contains("platform linux-aarch64 (os.name=Linux, os.arch=aarch64)"
                + "; tried: jar: no /ravnik/pelta/impl/native/linux-aarch64/libpi_dht.so"), error.getMessage());
    }

    @Test
    void aSoftFloatArmJvmSkipsTheJarSayingItNeedsHardFloat() throws Exception {
        RecordingLoader loader = new RecordingLoader();
        Path ownBuild = Files.write(temp.resolve(NativeLibrary.FILE_NAME), LIBRARY_BYTES);
        loader.failing.add(ownBuild.toString());

        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibrary.load(null, "Linux", "arm", () -> ArmFloatAbi.SOFT, UNUSED_JAR,
                        temp.toString(), loader));

        // A soft-float build of the library on java.library.path is still tried.
        assertEquals(List.of(ownBuild.toString()), loader.loaded);
        assertTrue(error.getMessage().contains("platform unsupported (os.name=Linux, os.arch=arm,"
                + " soft-float); tried: jar: the bundled ARM library (linux-armhf) needs a"
                + " hard-float JVM (armhf), and this one is soft-float"), error.getMessage());
    }

    @Test
    void anUnsupportedPlatformSkipsTheJarAndSaysSo() {
        RecordingLoader loader = new RecordingLoader();

        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibrary.load(null, "Linux", "riscv64", NOT_ARM, UNUSED_JAR, "", loader));

        assertTrue(error.getMessage().contains("platform unsupported (os.name=Linux, os.arch=riscv64)"
                + "; tried: jar: no library is bundled for this platform"), error.getMessage());
    }
}
