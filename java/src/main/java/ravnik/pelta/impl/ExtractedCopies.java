package ravnik.pelta.impl;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.channels.Channels;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.channels.SeekableByteChannel;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.SecureDirectoryStream;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributeView;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.time.Duration;
import java.time.Instant;
import java.util.Map;
import java.util.Set;

/**
 * The jar's copies of the library on disk: each made in a directory of its
 * own inside one directory per user, {@code <java.io.tmpdir>/pi_dht.<uid>},
 * that only that user can enter, loaded from there and deleted at once; and
 * the sweep of copies that JVMs killed between extracting and loading left
 * behind.
 *
 * <p>The user's directory is made owner-only and, before anything is done in
 * it, checked by its own attributes (not following a link) to be a directory
 * of this user's that nobody else may enter. It then stays so: in a sticky
 * temporary directory such as {@code /tmp} no other user may rename or
 * replace an entry of this user's, and no other user may write inside it.
 * A temporary directory that others may write to without the sticky bit is
 * refused.
 *
 * <p>Each copy's directory, {@code pi_dht-<pid>-<random>}, holds the lock
 * file {@value #LOCK_FILE_NAME}, locked by the JVM that made it before the
 * library is written, and the library while it is being loaded. The sweep
 * works through directory handles and never follows a link: it opens each
 * entry relative to the handle of the directory it was listed in, with
 * links refused, and removes only entries owned by this user. It leaves
 * <ul>
 * <li>the copies of this process (another class loader of this JVM may be
 * loading one: opening its lock file here would release that lock, since a
 * process's record locks go with any of its descriptors of the file);</li>
 * <li>a copy whose lock another process holds;</li>
 * <li>a copy without a library younger than {@link #SETUP_GRACE}: a JVM may
 * be between making its directory and taking the lock;</li>
 * <li>a lock file that is not a regular file, which it never opens;</li>
 * <li>anything else it does not know.</li>
 * </ul>
 */
final class ExtractedCopies {
    /** The user's own directory in the temporary directory: this, then the user's number. */
    static final String USER_DIRECTORY_PREFIX = "pi_dht.";

    /** Prefix of each copy's directory, followed by the process number and a random part. */
    static final String COPY_PREFIX = "pi_dht-";

    /** Held locked while its directory is in use; a stale directory's is free. */
    static final String LOCK_FILE_NAME = "in-use.lock";

    /**
     * How long a copy's directory without a library is taken to be still in
     * the making: the time from making the directory to taking its lock,
     * which even an emulated JVM on a busy machine takes far less than.
     */
    static final Duration SETUP_GRACE = Duration.ofMinutes(10);

    private static final Set<PosixFilePermission> OWNER_ONLY_DIRECTORY =
            PosixFilePermissions.fromString("rwx------");
    private static final Set<PosixFilePermission> OWNER_ONLY_FILE =
            PosixFilePermissions.fromString("rw-------");

    private static final int GROUP_AND_OTHER_BITS = 0077;
    private static final int GROUP_AND_OTHER_WRITE = 0022;
    private static final int STICKY = 01000;

    private ExtractedCopies() {
    }

    /**
     * The number of the user whose rights this process has on files, from
     * the kernel's record of the process: the owner of every file it makes.
     *
     * @return the file system user id
     * @throws IOException if it cannot be read
     */
    static int fileSystemUid() throws IOException {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
            // "Uid:" real, effective, saved, file system
            if (line.startsWith("Uid:")) {
                String[] ids = line.substring(4).trim().split("\\s+");
                if (ids.length == 4) {
                    return Integer.parseInt(ids[3]);
                }
            }
        }
        throw new IOException("no user id in /proc/self/status");
    }

    /**
     * The user's own directory in {@code tempDirectory}, made if need be;
     * always an absolute path, whatever {@code java.io.tmpdir} holds.
     *
     * @param tempDirectory the temporary directory, possibly relative or empty
     * @param uid the user's number, from {@link #fileSystemUid()}
     * @return {@code <tempDirectory>/pi_dht.<uid>}, absolute
     * @throws IOException naming the directory and what is wrong with it
     */
    static Path userDirectory(Path tempDirectory, int uid) throws IOException {
        Path base = tempDirectory.toAbsolutePath();
        Path directory = base.resolve(USER_DIRECTORY_PREFIX + uid);
        Map<String, Object> parent;
        try {
            parent = Files.readAttributes(base, "unix:mode");
        } catch (NoSuchFileException e) {
            throw new IOException(base + " does not exist", e);
        }
        int parentMode = (Integer) parent.get("mode");
        if ((parentMode & GROUP_AND_OTHER_WRITE) != 0 && (parentMode & STICKY) == 0) {
            throw new IOException(base + " may be written by other users and is not sticky ("
                    + octal(parentMode) + "): they could replace what is made in it");
        }
        try {
            Files.createDirectory(directory, PosixFilePermissions.asFileAttribute(OWNER_ONLY_DIRECTORY));
        } catch (FileAlreadyExistsException e) {
            // made by an earlier JVM of this user, or by someone else: checked below
        }
        Map<String, Object> own = Files.readAttributes(directory,
                "unix:uid,mode,isDirectory,isSymbolicLink", LinkOption.NOFOLLOW_LINKS);
        int owner = (Integer) own.get("uid");
        int mode = (Integer) own.get("mode");
        if ((Boolean) own.get("isSymbolicLink")) {
            throw new IOException(directory + " is a symbolic link, not this user's directory");
        }
        if (!(Boolean) own.get("isDirectory")) {
            throw new IOException(directory + " is not a directory");
        }
        if (owner != uid) {
            throw new IOException(directory + " belongs to user " + owner + ", not to this user ("
                    + uid + ")");
        }
        if ((mode & GROUP_AND_OTHER_BITS) != 0) {
            throw new IOException(directory + " is open to other users (" + octal(mode)
                    + "); it must be the user's alone (chmod 700)");
        }
        return directory;
    }

    private static String octal(int mode) {
        return "mode " + String.format("%04o", mode & 07777);
    }

    /**
     * Opens a directory, checked already to be this user's own, as a handle
     * that the sweep and the extraction work relative to.
     */
    private static SecureDirectoryStream<Path> open(Path userDirectory) throws IOException {
        DirectoryStream<Path> stream = Files.newDirectoryStream(userDirectory);
        if (stream instanceof SecureDirectoryStream) {
            return (SecureDirectoryStream<Path>) stream;
        }
        stream.close();
        throw new IOException("this Java runtime cannot work in " + userDirectory
                + " through directory handles");
    }

    /**
     * Copies the library into a new directory of its own in the user's
     * directory, as a file only this user can read, loads it and deletes both
     * again, loaded or not. The copy's lock is taken before the library is
     * written and held until it is deleted.
     *
     * @param in the library's bytes
     * @param userDirectory from {@link #userDirectory(Path, int)}
     * @param loader loads the copy by its absolute path
     * @return the path the copy was loaded from (gone again)
     * @throws IOException if the copy cannot be made
     * @throws UnsatisfiedLinkError if the copy does not load
     */
    static Path extractAndLoad(InputStream in, Path userDirectory, NativeLibrary.Loader loader)
            throws IOException {
        try (SecureDirectoryStream<Path> user = open(userDirectory)) {
            sweep(user);
            Path directory = Files.createTempDirectory(userDirectory,
                    COPY_PREFIX + ProcessHandle.current().pid() + "-",
                    PosixFilePermissions.asFileAttribute(OWNER_ONLY_DIRECTORY));
            Path name = directory.getFileName();
            try (SecureDirectoryStream<Path> copy =
                    user.newDirectoryStream(name, LinkOption.NOFOLLOW_LINKS)) {
                Path lockName = Paths.get(LOCK_FILE_NAME);
                Path libraryName = Paths.get(NativeLibrary.FILE_NAME);
                try (FileChannel lock = (FileChannel) copy.newByteChannel(lockName,
                        Set.<OpenOption>of(StandardOpenOption.CREATE_NEW, StandardOpenOption.READ,
                                StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS),
                        ownerOnlyFile())) {
                    lock.lock();
                    try {
                        try (SeekableByteChannel file = copy.newByteChannel(libraryName,
                                Set.<OpenOption>of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE,
                                        LinkOption.NOFOLLOW_LINKS),
                                ownerOnlyFile());
                                OutputStream out = Channels.newOutputStream(file)) {
                            in.transferTo(out);
                        }
                        Path library = directory.resolve(libraryName);
                        loader.load(library.toString());
                        return library;
                    } finally {
                        deleteQuietly(copy, libraryName);
                        deleteQuietly(copy, lockName);
                    }
                }
            } finally {
                try {
                    user.deleteDirectory(name);
                } catch (IOException e) {
                    // left for a later sweep
                }
            }
        }
    }

    private static FileAttribute<Set<PosixFilePermission>> ownerOnlyFile() {
        return PosixFilePermissions.asFileAttribute(OWNER_ONLY_FILE);
    }

    private static void deleteQuietly(SecureDirectoryStream<Path> directory, Path name) {
        try {
            directory.deleteFile(name);
        } catch (IOException e) {
            // already gone, or left for a later sweep
        }
    }

    /**
     * Deletes the copies in {@code directory} that JVMs killed between
     * extracting and loading left behind, as the class description says.
     * Nothing is swept where the directory cannot be opened as a handle.
     *
     * @param directory a user's directory of copies
     */
    static void sweepStaleCopies(Path directory) {
        try (SecureDirectoryStream<Path> user = open(directory)) {
            sweep(user);
        } catch (IOException | SecurityException e) {
            // a directory that cannot be opened: nothing to sweep
        }
    }

    private static void sweep(SecureDirectoryStream<Path> user) {
        UserPrincipal me;
        try {
            me = user.getFileAttributeView(PosixFileAttributeView.class).readAttributes().owner();
        } catch (IOException e) {
            return;
        }
        String ownPrefix = COPY_PREFIX + ProcessHandle.current().pid() + "-";
        for (Path entry : user) {
            Path name = entry.getFileName();
            String text = name.toString();
            if (!text.startsWith(COPY_PREFIX) || text.startsWith(ownPrefix)) {
                continue;
            }
            try {
                sweepOne(user, name, me);
            } catch (IOException | SecurityException | OverlappingFileLockException e) {
                // gone meanwhile, changed under us, or in use: left alone
            }
        }
    }

    private static void sweepOne(SecureDirectoryStream<Path> user, Path name, UserPrincipal me)
            throws IOException {
        PosixFileAttributes attributes = user.getFileAttributeView(name,
                PosixFileAttributeView.class, LinkOption.NOFOLLOW_LINKS).readAttributes();
        if (!attributes.isDirectory() || !attributes.owner().equals(me)) {
            return;
        }
        try (SecureDirectoryStream<Path> copy =
                user.newDirectoryStream(name, LinkOption.NOFOLLOW_LINKS)) {
            // The handle's own attributes: the directory really opened.
            PosixFileAttributes opened =
                    copy.getFileAttributeView(PosixFileAttributeView.class).readAttributes();
            if (!opened.isDirectory() || !opened.owner().equals(me)) {
                return;
            }
            Path libraryName = Paths.get(NativeLibrary.FILE_NAME);
            Path lockName = Paths.get(LOCK_FILE_NAME);
            boolean hasLibrary = attributesOf(copy, libraryName) != null;
            boolean young = Duration.between(opened.lastModifiedTime().toInstant(), Instant.now())
                    .compareTo(SETUP_GRACE) < 0;
            if (!hasLibrary && young) {
                return;
            }
            BasicFileAttributes lockFile = attributesOf(copy, lockName);
            if (lockFile == null) {
                removeCopy(user, name, copy);
                return;
            }
            if (!lockFile.isRegularFile()) {
                return;
            }
            Set<OpenOption> readWrite = Set.<OpenOption>of(StandardOpenOption.READ,
                    StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS);
            try (SeekableByteChannel channel = copy.newByteChannel(lockName, readWrite)) {
                if (!(channel instanceof FileChannel)) {
                    return;
                }
                FileLock lock = ((FileChannel) channel).tryLock();
                if (lock == null) {
                    return;  // in use by a running JVM
                }
                removeCopy(user, name, copy);
            }
        }
    }

    /** The entry's own attributes, not following a link; null when there is none. */
    private static BasicFileAttributes attributesOf(SecureDirectoryStream<Path> directory, Path name)
            throws IOException {
        try {
            return directory.getFileAttributeView(name, BasicFileAttributeView.class,
                    LinkOption.NOFOLLOW_LINKS).readAttributes();
        } catch (NoSuchFileException e) {
            return null;
        }
    }

    private static void removeCopy(SecureDirectoryStream<Path> user, Path name,
            SecureDirectoryStream<Path> copy) {
        deleteQuietly(copy, Paths.get(NativeLibrary.FILE_NAME));
        deleteQuietly(copy, Paths.get(LOCK_FILE_NAME));
        try {
            // By name, not following a link: fails unless it is an empty directory.
            user.deleteDirectory(name);
        } catch (IOException e) {
            // something else in it, or replaced meanwhile: left alone
        }
    }
}
