package ravnik.pelta.impl;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.function.Function;

/**
 * Finds and loads libpi_dht.so, the native half of {@link DHTSensor}, once per
 * class loader. In this order:
 * <ol>
 * <li>the file named by the system property {@value #PATH_PROPERTY}, and
 * nothing else when it is set;</li>
 * <li>the copy bundled in the jar for this platform, under
 * {@code /native/<platform>/libpi_dht.so}, extracted to a private temporary
 * directory (owner only) that is deleted when the JVM exits;</li>
 * <li>libpi_dht.so in a directory of {@code java.library.path}, as
 * {@code System.loadLibrary("pi_dht")} would find it.</li>
 * </ol>
 * Whichever file was loaded is kept in {@link #loadedFile()}.
 */
final class NativeLibrary {
    /** System property naming the library file to load instead of the bundled one. */
    static final String PATH_PROPERTY = "ravnik.pelta.dht.library";

    static final String FILE_NAME = "libpi_dht.so";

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
                    NativeLibrary.class::getResourceAsStream,
                    System.getProperty("java.library.path", ""),
                    System::load);
        }
        return loaded;
    }

    /**
     * The library file this class loaded: the extracted temporary copy when it
     * came from the jar. Native test code opens the same copy by this path.
     *
     * @return the loaded file, or null before {@link #load()} succeeded
     */
    static synchronized Path loadedFile() {
        return loaded;
    }

    /**
     * The directory of the jar under {@code /native/} that holds the library
     * for this operating system and architecture; the build bundles one per
     * platform it was built for.
     *
     * @param osName the {@code os.name} property
     * @param osArch the {@code os.arch} property
     * @return for example {@code linux-x86_64}, or null if no library is made for it
     */
    static String platform(String osName, String osArch) {
        if (osName == null || osArch == null
                || !osName.toLowerCase(Locale.ROOT).equals("linux")) {
            return null;
        }
        switch (osArch.toLowerCase(Locale.ROOT)) {
            case "amd64":
            case "x86_64":
                return "linux-x86_64";
            default:
                return null;
        }
    }

    /** The search itself, with everything it depends on passed in. */
    static Path load(String explicitFile, String osName, String osArch,
            Function<String, InputStream> resources, String libraryPath, Loader loader) {
        String platform = platform(osName, osArch);
        String platformText = (platform != null ? platform : "unsupported")
                + " (os.name=" + osName + ", os.arch=" + osArch + ")";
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

        if (platform == null) {
            tried.add("jar: no library is bundled for this platform");
        } else {
            Path file = loadFromJar(platform, resources, loader, tried);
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
            Loader loader, List<String> tried) {
        String resource = "/native/" + platform + "/" + FILE_NAME;
        Path file;
        try (InputStream in = resources.apply(resource)) {
            if (in == null) {
                tried.add("jar: no " + resource);
                return null;
            }
            file = extract(in);
        } catch (IOException e) {
            tried.add("jar: " + resource + " could not be extracted: " + e);
            return null;
        }
        try {
            loader.load(file.toString());
            return file;
        } catch (UnsatisfiedLinkError e) {
            tried.add("jar: " + resource + " extracted to " + file + ": " + e.getMessage());
            return null;
        }
    }

    /**
     * Copies the library into a new directory that only this user can enter,
     * as a file only this user can read, both deleted at exit (the file
     * first: deleteOnExit runs in reverse order of registration).
     */
    private static Path extract(InputStream in) throws IOException {
        Path directory = Files.createTempDirectory("pi_dht-",
                PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
        directory.toFile().deleteOnExit();
        Path file = directory.resolve(FILE_NAME);
        Files.createFile(file,
                PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------")));
        file.toFile().deleteOnExit();
        // Written in place (not replaced) so that the file keeps its permissions.
        try (OutputStream out = Files.newOutputStream(file, StandardOpenOption.WRITE)) {
            in.transferTo(out);
        }
        return file;
    }

    private static UnsatisfiedLinkError notFound(String platformText, List<String> tried) {
        return new UnsatisfiedLinkError("cannot load the native DHT library " + FILE_NAME
                + " for platform " + platformText + "; tried: " + String.join("; ", tried)
                + ". Name the file with -D" + PATH_PROPERTY + "=/path/to/" + FILE_NAME
                + " or put it on java.library.path");
    }
}
