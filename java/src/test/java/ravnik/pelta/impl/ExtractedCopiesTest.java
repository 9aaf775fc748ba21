package ravnik.pelta.impl;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileTime;
import java.time.Duration;
import java.time.Instant;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The sweep of copies left behind, in a directory of copies like the user's. */
class ExtractedCopiesTest {
    @TempDir
    Path temp;

    /** Makes what a case plants in the directory; returns what must survive, or be gone. */
    interface Planting {
        List<Path> plant(Path directory) throws Exception;
    }

    /** A copy's directory as a JVM leaves it: optionally its library, its lock file. */
    static Path copy(Path directory, String name, boolean library, boolean lockFile)
            throws IOException {
        Path copy = Files.createDirectory(directory.resolve(name));
        if (library) {
            Files.write(copy.resolve(NativeLibrary.FILE_NAME), NativeLibraryTest.LIBRARY_BYTES);
        }
        if (lockFile) {
            Files.createFile(copy.resolve(ExtractedCopies.LOCK_FILE_NAME));
        }
        return copy;
    }

    /** Made longer ago than a JVM takes from its directory to its lock. */
    static Path aged(Path copy) throws IOException {
        Files.setLastModifiedTime(copy, FileTime.from(Instant.now().minus(
                ExtractedCopies.SETUP_GRACE).minus(Duration.ofMinutes(1))));
        return copy;
    }

    static void mkfifo(Path path) throws Exception {
        Process mkfifo = new ProcessBuilder("mkfifo", path.toString()).inheritIO().start();
        assertEquals(0, mkfifo.waitFor(), "mkfifo " + path);
    }

    static Stream<Arguments> plantings() {
        long pid = ProcessHandle.current().pid();
        return Stream.of(
                Arguments.of("a killed JVM's copy", false,
                        (Planting) d -> List.of(copy(d, "pi_dht-1-1", true, true))),
                Arguments.of("one killed before it took its lock, long ago", false,
                        (Planting) d -> List.of(aged(copy(d, "pi_dht-1-2", false, true)))),
                Arguments.of("one killed before it made its lock file, long ago", false,
                        (Planting) d -> List.of(aged(copy(d, "pi_dht-1-3", false, false)))),
                // Another JVM between making its directory and locking: young, no library.
                Arguments.of("a copy being made, its lock file not yet locked", true,
                        (Planting) d -> List.of(copy(d, "pi_dht-1-4", false, true))),
                Arguments.of("a copy being made, no lock file yet", true,
                        (Planting) d -> List.of(copy(d, "pi_dht-1-5", false, false))),
                // Another class loader of this JVM: its lock cannot be tested from here.
                Arguments.of("a copy of this process", true,
                        (Planting) d -> List.of(copy(d, "pi_dht-" + pid + "-6", true, true)
                                .resolve(NativeLibrary.FILE_NAME))),
                Arguments.of("a lock file that is a FIFO", true, (Planting) d -> {
                    Path copy = copy(d, "pi_dht-1-7", true, false);
                    mkfifo(copy.resolve(ExtractedCopies.LOCK_FILE_NAME));
                    return List.of(copy.resolve(NativeLibrary.FILE_NAME));
                }),
                Arguments.of("a lock file that is a link to another file", true, (Planting) d -> {
                    Path victim = Files.write(d.resolve("victim"), NativeLibraryTest.LIBRARY_BYTES);
                    Path copy = copy(d, "pi_dht-1-8", true, false);
                    Files.createSymbolicLink(copy.resolve(ExtractedCopies.LOCK_FILE_NAME), victim);
                    return List.of(copy.resolve(NativeLibrary.FILE_NAME), victim);
                }),
                Arguments.of("a link to a stale copy elsewhere", true, (Planting) d -> {
                    Path target = copy(Files.createDirectory(d.resolve("elsewhere")), "x", true, true);
                    Path link = Files.createSymbolicLink(d.resolve("pi_dht-1-9"), target);
                    return List.of(link, target.resolve(NativeLibrary.FILE_NAME),
                            target.resolve(ExtractedCopies.LOCK_FILE_NAME));
                }),
                Arguments.of("another user's stale copy", true, (Planting) d -> {
                    assumeTrue(ExtractedCopies.fileSystemUid() == 0, "only root can give files away");
                    Path copy = copy(d, "pi_dht-1-10", true, true);
                    Files.setAttribute(copy, "unix:uid", 65534);
                    return List.of(copy.resolve(NativeLibrary.FILE_NAME));
                }),
                Arguments.of("a file named like a copy", true, (Planting) d -> List.of(
                        Files.write(d.resolve("pi_dht-file"), NativeLibraryTest.LIBRARY_BYTES))),
                Arguments.of("another program's directory", true,
                        (Planting) d -> List.of(copy(d, "other-1", true, true)
                                .resolve(NativeLibrary.FILE_NAME))));
    }

    @ParameterizedTest(name = "{0}: kept {1}")
    @MethodSource("plantings")
    void theSweepRemovesOnlyTheUsersCopiesThatNoJvmCanStillUse(String what, boolean kept,
            Planting planting) throws Exception {
        List<Path> watched = planting.plant(temp);

        ExtractedCopies.sweepStaleCopies(temp);

        if (kept) {
            for (Path path : watched) {
                assertTrue(Files.exists(path, LinkOption.NOFOLLOW_LINKS), path + " is gone");
            }
        } else {
            assertFalse(Files.exists(watched.get(0), LinkOption.NOFOLLOW_LINKS),
                    watched.get(0) + " is still there");
        }
    }

    @Test
    void aCopyInUseByAnotherJvmIsKeptUntilThatJvmIsKilled() throws Exception {
        Path inUse = copy(temp, "pi_dht-1-in-use", true, true);
        try (ChildJvm child = new ChildJvm(HoldLockMain.class,
                inUse.resolve(ExtractedCopies.LOCK_FILE_NAME).toString())) {
            assertEquals("locked", child.readLine());

            ExtractedCopies.sweepStaleCopies(temp);
            assertTrue(Files.exists(inUse.resolve(NativeLibrary.FILE_NAME)));

            child.kill();
            ExtractedCopies.sweepStaleCopies(temp);
            assertFalse(Files.exists(inUse));
        }
    }

    /**
     * A stale copy's directory swapped, again and again, with a link to
     * another directory holding a library and a lock file of its own, while
     * the sweep runs: whatever moment the swap hits, the sweep must never
     * delete through the link. A bounded stress test: it reports in how many
     * rounds the files behind the link were lost.
     */
    @Test
    void theSweepDeletesNothingThroughALinkSwappedInWhileItWorks() throws Exception {
        final int rounds = 200;
        final int sweepsPerRound = 30;
        Path victim = Files.createDirectory(temp.resolve("victim"));
        Path entry = temp.resolve("pi_dht-1-flipped");
        Path real = temp.resolve("stage-directory");
        Path link = temp.resolve("stage-link");
        int damaged = 0;
        for (int round = 0; round < rounds; round++) {
            for (String name : List.of(NativeLibrary.FILE_NAME, ExtractedCopies.LOCK_FILE_NAME)) {
                if (!Files.exists(victim.resolve(name))) {
                    Files.write(victim.resolve(name), NativeLibraryTest.LIBRARY_BYTES);
                }
            }
            Files.createSymbolicLink(link, victim);
            AtomicBoolean stop = new AtomicBoolean();
            Thread swapper = new Thread(() -> {
                while (!stop.get()) {
                    try {
                        if (!Files.exists(real, LinkOption.NOFOLLOW_LINKS)
                                && !Files.isDirectory(entry, LinkOption.NOFOLLOW_LINKS)) {
                            copy(temp, real.getFileName().toString(), true, true);
                        }
                        swap(real, entry);
                        swap(link, entry);
                    } catch (IOException e) {
                        // the sweep removed the copy meanwhile: made again above
                    }
                }
            });
            swapper.start();
            for (int sweep = 0; sweep < sweepsPerRound; sweep++) {
                ExtractedCopies.sweepStaleCopies(temp);
            }
            stop.set(true);
            swapper.join();
            if (!Files.exists(victim.resolve(NativeLibrary.FILE_NAME))
                    || !Files.exists(victim.resolve(ExtractedCopies.LOCK_FILE_NAME))) {
                damaged++;
            }
            for (Path path : List.of(entry, link, real)) {
                removeTree(path);
            }
        }
        System.out.println("a link swapped in under the sweep: files behind it lost in " + damaged
                + " of " + rounds + " rounds of " + sweepsPerRound + " sweeps");
        assertEquals(0, damaged);
    }

    /** Puts {@code from} at {@code to} and back again. */
    private static void swap(Path from, Path to) throws IOException {
        Files.move(from, to, StandardCopyOption.ATOMIC_MOVE);
        Files.move(to, from, StandardCopyOption.ATOMIC_MOVE);
    }

    private static void removeTree(Path path) throws IOException {
        if (Files.isDirectory(path, LinkOption.NOFOLLOW_LINKS)) {
            try (Stream<Path> entries = Files.list(path)) {
                for (Path entry : (Iterable<Path>) entries::iterator) {
                    Files.delete(entry);
                }
            }
        }
        Files.deleteIfExists(path);
    }

    /**
     * JVMs starting at the same time, each sweeping and extracting into the
     * same temporary directory again and again: no JVM may lose its copy to
     * another's sweep. A bounded stress test: it reports how many of the
     * extractions failed.
     */
    @Test
    void concurrentJvmsExtractingIntoOneDirectoryNeverBreakEachOther() throws Exception {
        final int children = 3;
        final int rounds = 300;
        List<ChildJvm> jvms = new java.util.ArrayList<>();
        try {
            for (int i = 0; i < children; i++) {
                jvms.add(new ChildJvm(ExtractLoopMain.class, temp.toString(),
                        Integer.toString(rounds)));
            }
            for (ChildJvm jvm : jvms) {
                assertEquals("ready", jvm.readLine());
            }
            for (ChildJvm jvm : jvms) {
                jvm.process.getOutputStream().write('\n');
                jvm.process.getOutputStream().flush();
            }
            int failures = ExtractLoopMain.extractRepeatedly(temp, rounds);
            for (ChildJvm jvm : jvms) {
                String line = jvm.readLine();
                assertTrue(line.startsWith("failures="), line);
                failures += Integer.parseInt(line.substring("failures=".length()));
            }
            System.out.println((children + 1) + " JVMs extracting at once: " + failures + " of "
                    + (children + 1) * rounds + " extractions failed");
            assertEquals(0, failures);
        } finally {
            for (ChildJvm jvm : jvms) {
                jvm.close();
            }
        }
    }

    /** A lock held through another channel of this JVM, as another class loader holds one. */
    @Test
    void aLockHeldInThisJvmIsNotReleasedByTheSweep() throws Exception {
        Path held = copy(temp, "pi_dht-" + ProcessHandle.current().pid() + "-held", true, true);
        try (FileChannel channel = FileChannel.open(held.resolve(ExtractedCopies.LOCK_FILE_NAME),
                StandardOpenOption.WRITE)) {
            channel.lock();
            ExtractedCopies.sweepStaleCopies(temp);
            // Another JVM finds it locked still.
            try (ChildJvm child = new ChildJvm(SweepMain.class, temp.toString())) {
                assertEquals("swept", child.readLine());
            }
            assertTrue(Files.exists(held.resolve(NativeLibrary.FILE_NAME)));
        }
    }
}
