package ravnik.pelta.impl;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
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
 * into a directory of the user's own in {@code java.io.tmpdir}, opened once
 * and worked through its handle, and loaded through the descriptor it was
 * written through, its name already removed: a loaded library stays mapped
 * after its file is gone, so nothing is left behind even when the JVM is
 * killed, and no rename in the temporary directory changes what is loaded.
 * Copies left by a JVM killed between extracting and loading are swept at
 * the next extraction ({@link ExtractedCopies});</li>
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
                    ArmFloatAbi::running, NativeLibrary.class::getResourceAsStream,
                    System.getProperty("java.library.path", ""),
                    System::load);
        }
        return loaded;
    }

    /**
     * The library file this class loaded. For the jar's copy this is the path
     * of the descriptor it was loaded through, {@code /proc/<pid>/fd/<n>},
     * held open: the dynamic loader knows the loaded library by this name
     * (native test code finds it that way).
     *
     * @return the loaded file, or null before {@link #load()} succeeded
     */
    static synchronized Path loadedFile() {
        return loaded;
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
                isArm32(osArch) ? ArmFloatAbi.running() : null);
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
            Path userDirectory = tempDirectory.toAbsolutePath();
            try {
                for (int attempt = 1;; attempt++) {
                    try (ExtractedCopies.UserDirectory user = ExtractedCopies.openUserDirectory(
                            tempDirectory, ExtractedCopies.fileSystemUid())) {
                        userDirectory = user.path;
                        return ExtractedCopies.extractAndLoad(in, user, loader);
                    } catch (ExtractedCopies.DirectoryRemoved e) {
                        if (attempt == DIRECTORY_ATTEMPTS) {
                            throw e;
                        }
                    }
                }
            } catch (UnsatisfiedLinkError e) {
                // For example a temporary directory mounted noexec: "failed to map segment".
                tried.add("jar: " + resource + " extracted into " + userDirectory + ": "
                        + e.getMessage() + "; " + CHOOSE_ANOTHER_DIRECTORY);
                return null;
            } catch (IOException e) {
                tried.add("jar: " + resource + " not extracted: " + e.getMessage() + "; "
                        + CHOOSE_ANOTHER_DIRECTORY);
                return null;
            }
        } catch (IOException e) {
            tried.add("jar: " + resource + " could not be extracted: " + e);
            return null;
        }
    }

    /**
     * How many times the user's directory is opened afresh when it was
     * removed while in use (by whoever owns the temporary directory).
     */
    private static final int DIRECTORY_ATTEMPTS = 4;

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
