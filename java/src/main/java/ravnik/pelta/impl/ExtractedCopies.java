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
import java.security.SecureRandom;
import java.time.Duration;
import java.time.Instant;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * The jar's copies of the library on disk: each made in a directory of its
 * own inside one directory per user, {@code <java.io.tmpdir>/pi_dht.<uid>},
 * that only that user can enter, loaded from there and deleted at once; and
 * the sweep of copies that JVMs killed between extracting and loading left
 * behind.
 *
 * <p>The user's directory is opened once, as a handle, without following a
 * link, and checked on that handle (its owner, its type, its mode: a
 * directory of this user's that nobody else may enter). From then on nothing
 * goes by its name: the copy's directory is made through the handle's
 * descriptor ({@code /proc/self/fd/<n>/...}) and opened through the handle,
 * the library written through the copy's handle, and loaded through the
 * descriptor it was written through, {@code /proc/<pid>/fd/<m>}, after its
 * name and directory are removed. Whoever may rename entries of the
 * temporary directory (its owner, or anyone where it is not sticky) can
 * move the user's directory away or put another at its name at any moment:
 * the handle stays on the directory checked, and what is loaded is the file
 * written. (System.load makes the name it is given canonical, resolving
 * links; a descriptor's link to a file without a name resolves to nothing,
 * so the JVM keeps {@code /proc/<pid>/fd/<m>}, and the dynamic loader opens
 * that descriptor's file.) A name at which another user has put something
 * (a directory, a link, a file) is stepped around: the next of
 * {@code pi_dht.<uid>.1}, {@code .2}, ... is used. A temporary directory that
 * others may write to without the sticky bit is refused.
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

    /** How many names of the user's own, {@code pi_dht.<uid>} and then {@code pi_dht.<uid>.<n>}, are tried. */
    static final int USER_DIRECTORY_NAMES = 16;

    /**
     * The user's own directory, open: everything in it is made, checked and
     * loaded through this handle, never through its name again.
     */
    static final class UserDirectory implements AutoCloseable {
        /** Its name when it was opened, for messages only. */
        final Path path;
        final SecureDirectoryStream<Path> handle;
        /** A descriptor of the same directory in {@code /proc/self/fd}. */
        final int descriptor;

        UserDirectory(Path path, SecureDirectoryStream<Path> handle, int descriptor) {
            this.path = path;
            this.handle = handle;
            this.descriptor = descriptor;
        }

        @Override
        public void close() throws IOException {
            handle.close();
        }
    }

    /** The user's directory, held open, was removed meanwhile: open it (or another) again. */
    static final class DirectoryRemoved extends IOException {
        private static final long serialVersionUID = 1L;

        DirectoryRemoved(Path directory, Throwable cause) {
            super(directory + " was removed while in use", cause);
        }
    }

    /**
     * The user's own directory in {@code tempDirectory}, made if need be and
     * opened once: {@code pi_dht.<uid>}, or where another user has put
     * something of theirs at that name, the next of {@code pi_dht.<uid>.1},
     * {@code .2}, ... Each is opened without following a link and checked on
     * the open handle (its owner, its type, its mode), so a swap of the name
     * after the check changes nothing: the handle stays on the directory
     * checked.
     *
     * @param tempDirectory the temporary directory, possibly relative or empty
     * @param uid the user's number, from {@link #fileSystemUid()}
     * @return the open directory; the caller closes it
     * @throws IOException naming the directory and what is wrong with it
     */
    static UserDirectory openUserDirectory(Path tempDirectory, int uid) throws IOException {
        Path base = tempDirectory.toAbsolutePath();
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
        try (SecureDirectoryStream<Path> temp = open(base)) {
            for (int n = 0; n < USER_DIRECTORY_NAMES; n++) {
                String name = USER_DIRECTORY_PREFIX + uid + (n == 0 ? "" : "." + n);
                UserDirectory directory = openOwn(temp, base.resolve(name), uid);
                if (directory != null) {
                    return directory;
                }
            }
        }
        throw new IOException("every name from " + base.resolve(USER_DIRECTORY_PREFIX + uid)
                + " to ." + (USER_DIRECTORY_NAMES - 1) + " is taken by other users");
    }

    /** The directory at {@code path}, made if need be, if it is the user's; null if another's. */
    private static UserDirectory openOwn(SecureDirectoryStream<Path> temp, Path path, int uid)
            throws IOException {
        Path name = path.getFileName();
        try {
            Files.createDirectory(path, PosixFilePermissions.asFileAttribute(OWNER_ONLY_DIRECTORY));
        } catch (FileAlreadyExistsException e) {
            // made by an earlier JVM of this user, or by someone else: checked below
        }
        BasicFileAttributes entry;
        try {
            entry = temp.getFileAttributeView(name, BasicFileAttributeView.class,
                    LinkOption.NOFOLLOW_LINKS).readAttributes();
        } catch (NoSuchFileException e) {
            return null;  // removed again at once: another name
        }
        SecureDirectoryStream<Path> handle;
        try {
            handle = temp.newDirectoryStream(name, LinkOption.NOFOLLOW_LINKS);
        } catch (IOException e) {
            // A directory, gone or replaced meanwhile: another name. A link or
            // a file: the user's own mistake is named, another's stepped around.
            if (entry.isDirectory() || ownerOf(path) != uid) {
                return null;
            }
            throw new IOException(path + (entry.isSymbolicLink() ? " is a symbolic link, not this"
                    + " user's directory" : " is not a directory"), e);
        }
        try {
            Object key = handle.getFileAttributeView(BasicFileAttributeView.class).readAttributes()
                    .fileKey();
            int descriptor = descriptorOf(key);
            // Read in one go with its device and inode: the handle's own
            // attributes, whatever became of the descriptor's number since.
            Map<String, Object> own =
                    Files.readAttributes(procFd(descriptor), "unix:uid,mode,fileKey");
            int owner = (Integer) own.get("uid");
            int mode = (Integer) own.get("mode");
            if (!key.equals(own.get("fileKey"))) {
                throw new IOException(path + " changed while it was opened");
            }
            if (owner != uid) {
                handle.close();
                return null;
            }
            if ((mode & GROUP_AND_OTHER_BITS) != 0) {
                throw new IOException(path + " is open to other users (" + octal(mode)
                        + "); it must be the user's alone (chmod 700)");
            }
            return new UserDirectory(path, handle, descriptor);
        } catch (IOException | RuntimeException e) {
            handle.close();
            throw e;
        }
    }

    /** The owner of what stands at {@code path}, not following a link. */
    private static int ownerOf(Path path) {
        try {
            return (Integer) Files.getAttribute(path, "unix:uid", LinkOption.NOFOLLOW_LINKS);
        } catch (IOException | RuntimeException e) {
            return -1;
        }
    }

    /** The path that names an open descriptor of this process. */
    static Path procFd(int descriptor) {
        return Paths.get("/proc/self/fd/" + descriptor);
    }

    /**
     * The number of a descriptor of this process open on the file with this
     * device and inode ({@code fileKey}), found in {@code /proc/self/fd}.
     */
    private static int descriptorOf(Object fileKey) throws IOException {
        if (fileKey != null) {
            try (DirectoryStream<Path> descriptors = Files.newDirectoryStream(Paths.get("/proc/self/fd"))) {
                for (Path descriptor : descriptors) {
                    try {
                        if (fileKey.equals(Files.readAttributes(descriptor, BasicFileAttributes.class)
                                .fileKey())) {
                            return Integer.parseInt(descriptor.getFileName().toString());
                        }
                    } catch (IOException | NumberFormatException e) {
                        // closed meanwhile, or not a descriptor
                    }
                }
            }
        }
        throw new IOException("no descriptor of this process found for an open file");
    }

    private static String octal(int mode) {
        return "mode " + String.format("%04o", mode & 07777);
    }

    /**
     * Opens a directory as a handle that the sweep and the extraction work
     * relative to.
     */
    private static SecureDirectoryStream<Path> open(Path directory) throws IOException {
        DirectoryStream<Path> stream = Files.newDirectoryStream(directory);
        if (stream instanceof SecureDirectoryStream) {
            return (SecureDirectoryStream<Path>) stream;
        }
        stream.close();
        throw new IOException("this Java runtime cannot work in " + directory
                + " through directory handles");
    }

    /**
     * The descriptors of the copies this class loaded, held open for as long
     * as the class lives: a loaded copy is known by its descriptor's path,
     * which must not name another file later.
     */
    private static final List<FileChannel> LOADED = new ArrayList<>();

    private static final SecureRandom RANDOM = new SecureRandom();

    /**
     * Copies the library into a new directory of its own in the user's
     * directory, as a file only this user can read, removes its name and
     * its directory again and loads it through the descriptor it was written
     * through: {@code /proc/<pid>/fd/<n>}. Everything is done relative to
     * the user's directory's handle, and what is loaded is the file written,
     * whatever is renamed meanwhile. (The JVM resolves the name it is given
     * to a canonical one; a file without a name resolves to no other, so the
     * dynamic loader opens the descriptor itself.) The copy's lock is taken
     * before the library is written and held until it is deleted.
     *
     * @param in the library's bytes
     * @param user from {@link #openUserDirectory(Path, int)}
     * @param loader loads the copy by its absolute path
     * @return the path the copy was loaded from: its descriptor's
     * @throws DirectoryRemoved if the user's directory was removed meanwhile
     * @throws IOException if the copy cannot be made
     * @throws UnsatisfiedLinkError if the copy does not load
     */
    static Path extractAndLoad(InputStream in, UserDirectory user, NativeLibrary.Loader loader)
            throws IOException {
        sweep(user.handle);
        long pid = ProcessHandle.current().pid();
        Path name = Paths.get(COPY_PREFIX + pid + "-" + Long.toUnsignedString(RANDOM.nextLong()));
        // Made through the handle's descriptor, checked through the handle.
        try {
            Files.createDirectory(procFd(user.descriptor).resolve(name),
                    PosixFilePermissions.asFileAttribute(OWNER_ONLY_DIRECTORY));
        } catch (NoSuchFileException e) {
            // The owner of the temporary directory may rename another
            // directory over an empty one of ours, which removes it.
            throw new DirectoryRemoved(user.path, e);
        }
        FileChannel library = null;
        boolean loaded = false;
        try {
            try (SecureDirectoryStream<Path> copy =
                    user.handle.newDirectoryStream(name, LinkOption.NOFOLLOW_LINKS)) {
                Path lockName = Paths.get(LOCK_FILE_NAME);
                Path libraryName = Paths.get(NativeLibrary.FILE_NAME);
                try (FileChannel lock = (FileChannel) copy.newByteChannel(lockName,
                        Set.<OpenOption>of(StandardOpenOption.CREATE_NEW, StandardOpenOption.READ,
                                StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS),
                        ownerOnlyFile())) {
                    lock.lock();
                    try {
                        library = (FileChannel) copy.newByteChannel(libraryName,
                                Set.<OpenOption>of(StandardOpenOption.CREATE_NEW,
                                        StandardOpenOption.READ, StandardOpenOption.WRITE,
                                        LinkOption.NOFOLLOW_LINKS),
                                ownerOnlyFile());
                        in.transferTo(Channels.newOutputStream(library));
                        Object written = copy.getFileAttributeView(libraryName,
                                BasicFileAttributeView.class, LinkOption.NOFOLLOW_LINKS)
                                .readAttributes().fileKey();
                        int descriptor = descriptorOf(written);
                        Path loadedName = Paths.get("/proc/" + pid + "/fd/" + descriptor);
                        deleteQuietly(copy, libraryName);
                        deleteQuietly(copy, lockName);
                        deleteDirectoryQuietly(user.handle, name);
                        if (!written.equals(Files.readAttributes(loadedName,
                                BasicFileAttributes.class).fileKey())) {
                            throw new IOException(loadedName + " is not the copy written");
                        }
                        loader.load(loadedName.toString());
                        loaded = true;
                        return loadedName;
                    } finally {
                        deleteQuietly(copy, libraryName);
                        deleteQuietly(copy, lockName);
                    }
                }
            } finally {
                deleteDirectoryQuietly(user.handle, name);
            }
        } finally {
            if (library != null) {
                if (loaded) {
                    synchronized (LOADED) {
                        LOADED.add(library);
                    }
                } else {
                    library.close();
                }
            }
        }
    }

    private static void deleteDirectoryQuietly(SecureDirectoryStream<Path> directory, Path name) {
        try {
            directory.deleteDirectory(name);
        } catch (IOException e) {
            // gone already, or left for a later sweep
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
