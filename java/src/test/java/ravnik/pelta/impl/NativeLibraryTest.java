package ravnik.pelta.impl;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.ByteArrayInputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.io.File;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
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
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

class NativeLibraryTest {
    static final byte[] LIBRARY_BYTES = {0x7f, 'E', 'L', 'F', 1, 2, 3};
    static final String X86_RESOURCE = "/ravnik/pelta/impl/native/linux-x86_64/libpi_dht.so";

    @TempDir
    Path temp;

    /** Records every load; the files in {@code failing} do not load. */
    static final class RecordingLoader implements NativeLibrary.Loader {
        final List<String> loaded = new ArrayList<>();
        final Set<String> failing = new HashSet<>();
        final List<byte[]> contents = new ArrayList<>();
        /** The permissions of each file as it was loaded. */
        final List<String> permissions = new ArrayList<>();

        @Override
        public void load(String absolutePath) {
            loaded.add(absolutePath);
            try {
                Path file = Path.of(absolutePath);
                permissions.add(PosixFilePermissions.toString(Files.getPosixFilePermissions(file)));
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

    static Function<String, InputStream> jarWith(String name) {
        return resource -> resource.equals(name) ? new ByteArrayInputStream(LIBRARY_BYTES) : null;
    }

    private static final Function<String, InputStream> EMPTY_JAR = resource -> null;

    private static final Function<String, InputStream> UNUSED_JAR = resource -> {
        throw new AssertionError("the jar was searched for " + resource);
    };

    static final Supplier<ArmFloatAbi> NOT_ARM = () -> {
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
        assertEquals(expected, ArmFloatAbi.ofElfHeader(header));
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
        // Loaded through the descriptor it was written through, held open.
        assertEquals(Path.of("/proc/" + ProcessHandle.current().pid() + "/fd"), got.getParent());
        assertEquals(List.of("rw-------"), loader.permissions);
        // Made in the user's own directory, which only the user may enter.
        Path userDirectory = userDirectory();
        assertEquals("rwx------", PosixFilePermissions.toString(
                Files.getPosixFilePermissions(userDirectory, LinkOption.NOFOLLOW_LINKS)));
        assertEquals(ExtractedCopies.fileSystemUid(),
                Files.getAttribute(userDirectory, "unix:uid", LinkOption.NOFOLLOW_LINKS));
        // Its name was gone before it was loaded: nothing to leave behind.
        assertEquals(List.of(), listing(userDirectory));
    }

    private Path userDirectory() throws java.io.IOException {
        return temp.resolve(ExtractedCopies.USER_DIRECTORY_PREFIX + ExtractedCopies.fileSystemUid());
    }

    /** java.io.tmpdir=tmp (or any relative name) must not make the copy unloadable. */
    @Test
    void aRelativeTemporaryDirectoryStillGivesTheLoaderAnAbsolutePath() throws Exception {
        RecordingLoader loader = new RecordingLoader();
        Path relative = Path.of("").toAbsolutePath().relativize(temp);
        assertFalse(relative.isAbsolute());

        Path got = NativeLibrary.load(null, "Linux", "amd64", NOT_ARM, jarWith(X86_RESOURCE), "",
                loader, relative);

        assertTrue(got.isAbsolute(), got.toString());
        assertEquals(List.of(got.toString()), loader.loaded);
        assertTrue(Files.isDirectory(userDirectory()));
    }

    /** What a temporary directory mounted noexec gives, and what the user can do about it. */
    @Test
    void aCopyThatCannotBeMappedSaysWhereItWasAndHowToChooseAnotherPlace() throws Exception {
        NativeLibrary.Loader noexec = path -> {
            throw new UnsatisfiedLinkError(path + ": failed to map segment from shared object");
        };

        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibrary.load(null, "Linux", "amd64", NOT_ARM, jarWith(X86_RESOURCE),
                        "", noexec, temp));

        for (String part : List.of("extracted into " + userDirectory() + ": ",
                "failed to map segment", "not noexec", "-Djava.io.tmpdir=<directory>",
                "-Dravnik.pelta.dht.library")) {
            assertTrue(error.getMessage().contains(part), part + " missing from: " + error.getMessage());
        }
    }

    /**
     * Whatever stands at the user's directory's name that is not a directory
     * of the user's alone is refused, named, and nothing is extracted there.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "a link to a directory of the user's, is a symbolic link",
        "a file, is not a directory",
        "a directory others may enter, is open to other users (mode 0755)",
        "a temporary directory anyone may write to without the sticky bit, may be written by other users",
        "a temporary directory that is not there, does not exist",
    })
    void aUserDirectoryThatIsNotTheUsersAloneIsRefused(String what, String reason) throws Exception {
        Path planted = userDirectory();
        Path elsewhere = Files.createDirectory(temp.resolve("elsewhere"));
        Path tempDirectory = temp;
        switch (what) {
            case "a link to a directory of the user's":
                Files.createSymbolicLink(planted, elsewhere);
                break;
            case "a file":
                Files.write(planted, LIBRARY_BYTES);
                break;
            case "a directory others may enter":
                Files.createDirectory(planted);
                Files.setPosixFilePermissions(planted, PosixFilePermissions.fromString("rwxr-xr-x"));
                break;
            case "a temporary directory that is not there":
                tempDirectory = elsewhere.resolve("missing");
                break;
            default:
                tempDirectory = elsewhere;
                Files.setPosixFilePermissions(elsewhere, PosixFilePermissions.fromString("rwxrwxrwx"));
                break;
        }
        RecordingLoader loader = new RecordingLoader();
        Path directory = tempDirectory;

        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibrary.load(null, "Linux", "amd64", NOT_ARM, jarWith(X86_RESOURCE),
                        "", loader, directory));

        assertEquals(List.of(), loader.loaded);
        assertTrue(error.getMessage().contains(reason), error.getMessage());
        assertTrue(error.getMessage().contains("-Djava.io.tmpdir=<directory>"), error.getMessage());
        assertEquals(List.of(), listing(elsewhere));
    }

    /**
     * Whatever another user put at the user's directory's name (or the next)
     * is stepped around, left as it is: the copy goes into the next name of
     * the user's own.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource({"a directory, 1", "a link to a directory, 1", "a file, 1", "two directories, 2"})
    void aNamePlantedByAnotherUserIsSteppedAround(String what, int steps) throws Exception {
        assumeTrue(ExtractedCopies.fileSystemUid() == 0, "only root can give files away");
        Path elsewhere = Files.createDirectory(temp.resolve("elsewhere"));
        List<Path> planted = new ArrayList<>();
        for (int n = 0; n < steps; n++) {
            Path name = temp.resolve(userDirectory().getFileName() + (n == 0 ? "" : "." + n));
            if (what.equals("a link to a directory")) {
                Files.createSymbolicLink(name, elsewhere);
            } else if (what.equals("a file")) {
                Files.write(name, LIBRARY_BYTES);
            } else {
                Files.createDirectory(name, PosixFilePermissions.asFileAttribute(
                        PosixFilePermissions.fromString("rwx------")));
            }
            Files.setAttribute(name, "unix:uid", 65534, LinkOption.NOFOLLOW_LINKS);
            planted.add(name);
        }
        RecordingLoader loader = new RecordingLoader();

        Path got = NativeLibrary.load(null, "Linux", "amd64", NOT_ARM, jarWith(X86_RESOURCE), "",
                loader, temp);

        assertEquals(List.of(got.toString()), loader.loaded);
        assertArrayEquals(LIBRARY_BYTES, loader.contents.get(0));
        Path own = temp.resolve(userDirectory().getFileName() + "." + steps);
        assertEquals(0, Files.getAttribute(own, "unix:uid", LinkOption.NOFOLLOW_LINKS));
        for (Path name : planted) {
            assertEquals(65534, Files.getAttribute(name, "unix:uid", LinkOption.NOFOLLOW_LINKS));
        }
        assertEquals(List.of(), listing(elsewhere));
    }

    /**
     * A swap at the worst moment, as the loader opens the name it was given:
     * a directory with a library of another's at that very name is put at the
     * user's directory's name, the user's own moved aside. What the loader
     * opens (by the canonical name, as System.load does) is the copy written
     * all the same.
     */
    @Test
    void aSwapAsTheLoaderOpensTheNameChangesNothing() throws Exception {
        Path theirs = Files.createDirectory(temp.resolve("theirs"));
        List<byte[]> opened = new ArrayList<>();
        NativeLibrary.Loader swapping = path -> {
            try {
                Path user = userDirectory();
                Path given = Path.of(path);
                if (given.startsWith(user)) {
                    Path same = theirs.resolve(user.relativize(given));
                    Files.createDirectories(same.getParent());
                    Files.write(same, new byte[] {'t', 'h', 'e', 'i', 'r', 's'});
                }
                Files.move(user, temp.resolve("aside"), StandardCopyOption.ATOMIC_MOVE);
                Files.move(theirs, user, StandardCopyOption.ATOMIC_MOVE);
                opened.add(Files.readAllBytes(Path.of(new File(path).getCanonicalPath())));
            } catch (java.io.IOException e) {
                throw new UnsatisfiedLinkError(path + ": " + e);
            }
        };

        NativeLibrary.load(null, "Linux", "amd64", NOT_ARM, jarWith(X86_RESOURCE), "", swapping,
                temp);

        assertEquals(1, opened.size());
        assertArrayEquals(LIBRARY_BYTES, opened.get(0));
    }

    /**
     * A root JVM whose temporary directory belongs to another user (mode
     * 0755), who swaps the root's directory's name with a directory of its
     * own, again and again, and puts its own library in place of every copy
     * directory of root's that it finds there. Whatever moment the swap hits,
     * the file loaded must be the one written: root's, with the library's
     * bytes, and no load may fail. A bounded stress test (a child JVM's
     * rounds): it reports how many loads were of another file, and how many
     * failed.
     */
    @Test
    void aSwapOfTheUsersDirectoryNeverChangesWhatIsLoaded() throws Exception {
        assumeTrue(ExtractedCopies.fileSystemUid() == 0, "needs root, to run another user");
        assumeTrue(Files.isExecutable(Path.of("/usr/bin/setpriv"))
                && Files.isExecutable(Path.of("/usr/bin/perl")), "needs setpriv and perl");
        // A user number that names nobody here: a hostile user with no rights to
        // anything of the test's (no account is made).
        int user = 64123;
        assumeTrue(Files.readAllLines(Path.of("/etc/passwd")).stream()
                .noneMatch(line -> line.split(":").length > 2
                        && line.split(":")[2].equals(Integer.toString(user))),
                "user " + user + " exists here");
        Files.setPosixFilePermissions(temp, PosixFilePermissions.fromString("rwx--x--x"));
        Path shared = Files.createDirectory(temp.resolve("shared"));
        Files.setAttribute(shared, "unix:uid", user);
        Files.setAttribute(shared, "unix:gid", user);
        // Their directory and root's stand at the name in turns; while theirs
        // stands there, every copy directory of root's in it is replaced by one
        // of theirs.
        String swapper = String.join("\n",
                "chdir $ARGV[0] or die; mkdir 'theirs'; my $n = 0;",
                "while (1) {",
                "  rename 'pi_dht.0', 'good'; rename 'theirs', 'pi_dht.0';",
                "  for (1 .. 20) {",
                "    opendir(my $d, 'pi_dht.0') or last;",
                "    for my $e (readdir $d) {",
                "      next unless $e =~ /^pi_dht-/; my @st = lstat \"pi_dht.0/$e\";",
                "      next unless @st && $st[4] == 0;",
                "      rename \"pi_dht.0/$e\", 'junk' . $n++; mkdir \"pi_dht.0/$e\";",
                "      open(my $f, '>', \"pi_dht.0/$e/libpi_dht.so\"); print $f 'theirs'; close $f;",
                // A lock file that is a link: the sweep leaves such a copy alone.
                "      symlink 'none', \"pi_dht.0/$e/in-use.lock\";",
                "    }",
                "    closedir $d;",
                "  }",
                "  rename 'pi_dht.0', 'theirs'; rename 'good', 'pi_dht.0';",
                "  select(undef, undef, undef, 0.001);",
                "}");
        Process attacker = new ProcessBuilder("/usr/bin/setpriv", "--reuid=" + user,
                "--regid=" + user, "--clear-groups", "/usr/bin/perl", "-e", swapper,
                shared.toString()).inheritIO().start();
        try (ChildJvm child = new ChildJvm(SwapRaceMain.class, shared.toString(), "300")) {
            String line = child.readLine();
            System.out.println("the user's directory swapped under 300 loads: " + line);
            // Never another's file, and never a failure: their directory is stepped around.
            assertTrue(line.startsWith("foreign=0 failed=0 "), line);
        } finally {
            attacker.destroyForcibly();
            attacker.waitFor();
        }
    }

    /** Java 24 and later warn at System.load, and later refuse it, without this. */
    @Test
    void theJarAllowsItsClassesNativeAccess() throws Exception {
        Path jar = Path.of(NativeLibrary.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        assertEquals("pi-dht.jar", jar.getFileName().toString());
        try (java.util.jar.JarFile file = new java.util.jar.JarFile(jar.toFile())) {
            assertEquals("ALL-UNNAMED",
                    file.getManifest().getMainAttributes().getValue("Enable-Native-Access"));
        }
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
        assertArrayEquals(LIBRARY_BYTES, loader.contents.get(0));
        assertEquals(List.of(), listing(userDirectory()));
    }

    static List<Path> listing(Path directory) throws java.io.IOException {
        try (Stream<Path> entries = Files.list(directory)) {
            return entries.sorted().collect(java.util.stream.Collectors.toList());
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
