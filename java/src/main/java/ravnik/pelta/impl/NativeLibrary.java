package ravnik.pelta.impl;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.function.Function;
import java.util.function.Supplier;

/**
 * Finds and loads libpi_dht.so, the native half of {@link DHTSensor}, once per
 * class loader. In this order:
 * <ol>
 * <li>the file named by the system property {@value #PATH_PROPERTY}, and
 * nothing else when it is set;</li>
 * <li>the copy bundled in the jar for this platform, under
 * {@code /ravnik/pelta/impl/native/<platform>/libpi_dht.so} ({@link
 * #platform(String, String, ArmFloatAbi)} names the directory), extracted
 * into a directory of the user's own in {@code java.io.tmpdir} and deleted
 * again as soon as it is loaded: a loaded library stays mapped after its file
 * is gone, so nothing is left behind even when the JVM is killed. Copies left
 * by a JVM killed between extracting and loading are swept at the next
 * extraction ({@link ExtractedCopies});</li>
 * <li>libpi_dht.so in a directory of {@code java.library.path}, as
 * {@code System.loadLibrary("pi_dht")} would find it.</li>
 * </ol>
 * Whichever file was loaded is kept in {@link #loadedFile()}.
 */
final class NativeLibrary {
    /** System property naming the library file to load instead of the bundled one. */
    static final String PATH_PROPERTY = "ravnik.pelta.dht.library";

    static final String FILE_NAME = "libpi_dht.so";

    /**
     * Where the jar keeps the libraries, one folder per platform: inside this
     * package's own path, so that merging jars cannot mix them up with another
     * project's. Keep in step with java/CMakeLists.txt.
     */
    static final String RESOURCE_DIRECTORY = "/ravnik/pelta/impl/native/";

    /** Loads a library file by absolute path; System::load in production. */
    interface Loader {
        void load(String absolutePath);
    }

    private static Path loaded;

    private NativeLibrary() {
    }

    /**
     * Loads the library for this JVM unless it is loaded already.
     *
     * @return the file that was loaded
     * @throws UnsatisfiedLinkError naming the platform and every place tried
     */
    static synchronized Path load() {
        if (loaded == null) {
            loaded = load(System.getProperty(PATH_PROPERTY),
                    System.getProperty("os.name"), System.getProperty("os.arch"),
                    NativeLibrary::runningFloatAbi, NativeLibrary.class::getResourceAsStream,
                    System.getProperty("java.library.path", ""),
                    System::load);
        }
        return loaded;
    }

    /**
     * The library file this class loaded. For the jar's copy this is the path
     * it was extracted to, already deleted: the dynamic loader still knows the
     * loaded library by this name (native test code finds it that way).
     *
     * @return the loaded file, or null before {@link #load()} succeeded
     */
    static synchronized Path loadedFile() {
        return loaded;
    }

    /**
     * The float calling convention of a 32-bit ARM process, as its executable's
     * ELF header records it. The bundled ARM library passes floats in VFP
     * registers (hard-float, Debian's armhf, Raspberry Pi OS) and cannot be
     * called from a soft-float (armel) process.
     */
    enum ArmFloatAbi {
        HARD("hard-float"),
        SOFT("soft-float"),
        /** Not an ARM executable, unreadable, or not marked either way. */
        UNKNOWN("float ABI unknown");

        final String text;

        ArmFloatAbi(String text) {
            this.text = text;
        }
    }

    private static final int ELF_HEADER_SIZE = 52;
    private static final int EM_ARM = 40;
    private static final int EF_ARM_ABI_FLOAT_SOFT = 0x200;
    private static final int EF_ARM_ABI_FLOAT_HARD = 0x400;

    /**
     * The float ABI an ELF header declares. Only EABI version 5 objects mark
     * it (flags 0x400 hard, 0x200 soft); the hard-float convention does not
     * exist for older versions, so those are soft-float.
     *
     * @param header the first bytes of an ELF file (52 are read), or null
     * @return HARD or SOFT for a 32-bit little-endian ARM header that says so,
     *     else UNKNOWN
     */
    static ArmFloatAbi armFloatAbi(byte[] header) {
        if (header == null || header.length < ELF_HEADER_SIZE
                || header[0] != 0x7f || header[1] != 'E' || header[2] != 'L' || header[3] != 'F'
                || header[4] != 1 /* ELFCLASS32 */ || header[5] != 1 /* ELFDATA2LSB */) {
            return ArmFloatAbi.UNKNOWN;
        }
        ByteBuffer fields = ByteBuffer.wrap(header).order(ByteOrder.LITTLE_ENDIAN);
        if (Short.toUnsignedInt(fields.getShort(18)) != EM_ARM) {
            return ArmFloatAbi.UNKNOWN;
        }
        int flags = fields.getInt(36);
        if (flags >>> 24 != 5) {
            return ArmFloatAbi.SOFT;
        }
        if ((flags & EF_ARM_ABI_FLOAT_HARD) != 0) {
            return ArmFloatAbi.HARD;
        }
        return (flags & EF_ARM_ABI_FLOAT_SOFT) != 0 ? ArmFloatAbi.SOFT : ArmFloatAbi.UNKNOWN;
    }

    /**
     * The float ABI of this process, from the ELF header of its executable
     * (the java launcher, or whatever program created the JVM): what the JVM
     * and every library loaded into it were built for.
     */
    static ArmFloatAbi runningFloatAbi() {
        try (InputStream in = Files.newInputStream(Paths.get("/proc/self/exe"))) {
            return armFloatAbi(in.readNBytes(ELF_HEADER_SIZE));
        } catch (IOException | SecurityException e) {
            return ArmFloatAbi.UNKNOWN;
        }
    }

    /**
     * Whether {@code os.arch} names 32-bit ARM: "arm" from OpenJDK, the
     * kernel's machine names from JVMs that report those.
     */
    static boolean isArm32(String osArch) {
        switch (osArch == null ? "" : osArch.toLowerCase(Locale.ROOT)) {
            case "arm":
            case "armv6l":
            case "armv7l":
                return true;
            default:
                return false;
        }
    }

    /**
     * The directory of the jar under {@link #RESOURCE_DIRECTORY} that holds the library
     * for this operating system and architecture; the build bundles one per
     * platform it was built for: {@code linux-x86_64}, {@code linux-aarch64}
     * (64-bit ARM, Cortex-A53 and later), and {@code linux-armhf} (ARMv6 with
     * VFP, hard-float) for every 32-bit ARM JVM that is not known to be
     * soft-float, a 32-bit JVM on a 64-bit kernel included. Where the float
     * ABI is unknown the dynamic loader itself refuses a library of the other
     * convention.
     *
     * @param osName the {@code os.name} property
     * @param osArch the {@code os.arch} property
     * @param floatAbi the process's float ABI; only looked at on 32-bit ARM
     * @return for example {@code linux-x86_64}, or null if no library is made for it
     */
    static String platform(String osName, String osArch, ArmFloatAbi floatAbi) {
        if (osName == null || osArch == null
                || !osName.toLowerCase(Locale.ROOT).equals("linux")) {
            return null;
        }
        if (isArm32(osArch)) {
            return floatAbi == ArmFloatAbi.SOFT ? null : "linux-armhf";
        }
        switch (osArch.toLowerCase(Locale.ROOT)) {
            case "amd64":
            case "x86_64":
                return "linux-x86_64";
            case "aarch64":
                return "linux-aarch64";
            default:
                return null;
        }
    }

    /**
     * The directory of the jar that holds the library for this JVM.
     *
     * @return as {@link #platform(String, String, ArmFloatAbi)} gives it for this JVM
     */
    static String platform() {
        String osArch = System.getProperty("os.arch");
        return platform(System.getProperty("os.name"), osArch,
                isArm32(osArch) ? runningFloatAbi() : null);
    }

    /** The search itself, with everything it depends on passed in. */
    static Path load(String explicitFile, String osName, String osArch,
            Supplier<ArmFloatAbi> floatAbi, Function<String, InputStream> resources,
            String libraryPath, Loader loader) {
        return load(explicitFile, osName, osArch, floatAbi, resources, libraryPath, loader,
                Paths.get(System.getProperty("java.io.tmpdir", "")));
    }

    /** The same, extracting the jar's copy under {@code tempDirectory}. */
    static Path load(String explicitFile, String osName, String osArch,
            Supplier<ArmFloatAbi> floatAbi, Function<String, InputStream> resources,
            String libraryPath, Loader loader, Path tempDirectory) {
        // Only an ARM process's float ABI matters (and is worth reading).
        ArmFloatAbi abi = isArm32(osArch) ? floatAbi.get() : null;
        String platform = platform(osName, osArch, abi);
        String platformText = (platform != null ? platform : "unsupported")
                + " (os.name=" + osName + ", os.arch=" + osArch
                + (abi != null ? ", " + abi.text : "") + ")";
        List<String> tried = new ArrayList<>();

        // A named file is a deliberate choice: never load some other copy instead.
        if (explicitFile != null && !explicitFile.isEmpty()) {
            Path file = Paths.get(explicitFile).toAbsolutePath();
            try {
                loader.load(file.toString());
                return file;
            } catch (UnsatisfiedLinkError e) {
                tried.add("-D" + PATH_PROPERTY + "=" + explicitFile + ": " + e.getMessage());
                throw notFound(platformText, tried);
            }
        }

        if (platform == null && abi == ArmFloatAbi.SOFT) {
            tried.add("jar: the bundled ARM library (linux-armhf) needs a hard-float JVM"
                    + " (armhf), and this one is soft-float");
        } else if (platform == null) {
            tried.add("jar: no library is bundled for this platform");
        } else {
            Path file = loadFromJar(platform, resources, loader, tried, tempDirectory);
            if (file != null) {
                return file;
            }
        }

        boolean found = false;
        for (String directory : libraryPath.split(File.pathSeparator)) {
            if (directory.isEmpty()) {
                continue;
            }
            Path file = Paths.get(directory, FILE_NAME).toAbsolutePath();
            if (!Files.isRegularFile(file)) {
                continue;
            }
            found = true;
            try {
                loader.load(file.toString());
                return file;
            } catch (UnsatisfiedLinkError e) {
                tried.add(file + ": " + e.getMessage());
            }
        }
        if (!found) {
            tried.add("java.library.path=" + libraryPath + ": no " + FILE_NAME);
        }
        throw notFound(platformText, tried);
    }

    private static Path loadFromJar(String platform, Function<String, InputStream> resources,
            Loader loader, List<String> tried, Path tempDirectory) {
        String resource = RESOURCE_DIRECTORY + platform + "/" + FILE_NAME;
        try (InputStream in = resources.apply(resource)) {
            if (in == null) {
                tried.add("jar: no " + resource);
                return null;
            }
            Path userDirectory;
            try {
                userDirectory = ExtractedCopies.userDirectory(tempDirectory,
                        ExtractedCopies.fileSystemUid());
            } catch (IOException e) {
                tried.add("jar: " + resource + " not extracted: " + e.getMessage() + "; "
                        + CHOOSE_ANOTHER_DIRECTORY);
                return null;
            }
            try {
                return ExtractedCopies.extractAndLoad(in, userDirectory, loader);
            } catch (UnsatisfiedLinkError e) {
                // For example a temporary directory mounted noexec: "failed to map segment".
                tried.add("jar: " + resource + " extracted into " + userDirectory + ": "
                        + e.getMessage() + "; " + CHOOSE_ANOTHER_DIRECTORY);
                return null;
            }
        } catch (IOException e) {
            tried.add("jar: " + resource + " could not be extracted: " + e);
            return null;
        }
    }

    /** Where the jar's copy goes, and how to choose another place. */
    private static final String CHOOSE_ANOTHER_DIRECTORY = "the copy goes into a directory of the"
            + " user's own in java.io.tmpdir, which must allow loading code from it (not noexec):"
            + " choose another with -Djava.io.tmpdir=<directory>, or name a library file with -D"
            + PATH_PROPERTY;

    private static UnsatisfiedLinkError notFound(String platformText, List<String> tried) {
        return new UnsatisfiedLinkError("cannot load the native DHT library " + FILE_NAME
                + " for platform " + platformText + "; tried: " + String.join("; ", tried)
                + ". Name the file with -D" + PATH_PROPERTY + "=/path/to/" + FILE_NAME
                + " or put it on java.library.path");
    }
}
