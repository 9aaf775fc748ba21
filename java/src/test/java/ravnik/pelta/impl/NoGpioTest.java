package ravnik.pelta.impl;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The library as users get it, loaded from the jar into this JVM, with no
 * GPIO block: this JVM runs with open("/dev/mem") refused (the deny_devmem
 * preload), so the register map always fails.
 */
class NoGpioTest {
    /**
     * The reads below do open /dev/mem, which only the preloaded guard keeps
     * from reaching the real device; under an emulator a preload that went
     * astray would otherwise go unnoticed (the register map fails either way).
     */
    @BeforeAll
    static void refuseToReadWithoutTheDevMemGuard() throws Exception {
        assertTrue(Files.readAllLines(Paths.get("/proc/self/maps")).stream()
                .anyMatch(line -> line.endsWith("/libdeny_devmem.so")),
                "this JVM does not have libdeny_devmem.so preloaded");
    }

    @Test
    void theLibraryIsThePrivateCopyExtractedFromTheJar() throws Exception {
        new DHTSensor(SensorType.DHT22, 4);
        Path loaded = NativeLibrary.loadedFile();
        // The JVMs the tests run in: x86-64, and the armhf and arm64 JVMs under
        // emulation.
        String arch = System.getProperty("os.arch");
        if (NativeLibrary.isArm32(arch)) {
            assertEquals(ArmFloatAbi.HARD, ArmFloatAbi.running());
            assertEquals("linux-armhf", NativeLibrary.platform());
        } else if (arch.equals("aarch64")) {
            assertEquals("linux-aarch64", NativeLibrary.platform());
        } else {
            assertEquals("amd64", arch);
            assertEquals("linux-x86_64", NativeLibrary.platform());
        }

        // Loaded through its descriptor, which stays open.
        assertEquals(Paths.get("/proc/" + ProcessHandle.current().pid() + "/fd"), loaded.getParent());
        assertTrue(Files.isRegularFile(loaded), loaded.toString());
        // Made in the user's own directory of java.io.tmpdir, deleted before it
        // was loaded, it stays mapped into the process.
        String copies = userDirectory() + "/" + ExtractedCopies.COPY_PREFIX;
        assertTrue(Files.readAllLines(Paths.get("/proc/self/maps")).stream()
                .anyMatch(line -> line.contains(copies)
                        && line.endsWith("/" + NativeLibrary.FILE_NAME + " (deleted)")),
                "no copy from " + copies + " is mapped into this JVM");
        assertEquals(List.of(), copiesOf(ProcessHandle.current().pid()));
        try (InputStream bundled = NoGpioTest.class.getResourceAsStream(
                NativeLibrary.RESOURCE_DIRECTORY + NativeLibrary.platform() + "/libpi_dht.so")) {
            assertTrue(bundled != null, "no library for " + NativeLibrary.platform() + " in the jar");
        }
    }

    @Test
    void aJvmKilledAfterLoadingLeavesNoCopyBehind() throws Exception {
        try (ChildJvm child = new ChildJvm(LoadAndWaitMain.class)) {
            String line = child.readLine();
            assertTrue(line.startsWith("library="), line);
            long pid = child.process.pid();
            assertEquals(Paths.get("/proc/" + pid + "/fd"),
                    Paths.get(line.substring("library=".length())).getParent());
            // Gone while the child still runs, so SIGKILL cannot leave it behind.
            assertEquals(List.of(), copiesOf(pid));
            child.kill();
            assertEquals(List.of(), copiesOf(pid));
        }
    }

    private static Path userDirectory() throws java.io.IOException {
        return Paths.get(System.getProperty("java.io.tmpdir")).toAbsolutePath().resolve(
                ExtractedCopies.USER_DIRECTORY_PREFIX + ExtractedCopies.fileSystemUid());
    }

    /** The copies' directories of a process in the user's directory. */
    private static List<Path> copiesOf(long pid) throws java.io.IOException {
        try (java.util.stream.Stream<Path> entries = Files.list(userDirectory())) {
            return entries.filter(entry -> entry.getFileName().toString()
                    .startsWith(ExtractedCopies.COPY_PREFIX + pid + "-"))
                    .collect(java.util.stream.Collectors.toList());
        }
    }

    @ParameterizedTest(name = "readValues({0}, {1}) status {2}")
    @CsvSource({
        // Accepted types reach the register map, which is not there.
        "11, 4, -4", "22, 4, -4", "2302, 4, -4", "22, 0, -4", "22, 31, -4",
        // Refused before anything is touched: pins outside 0..31 and other
        // types, including near-misses of the accepted codes.
        "22, -1, -3", "22, 32, -3", "2302, 32, -3", "11, 2147483647, -3",
        "0, 4, -3", "21, 4, -3", "2303, 4, -3", "-22, 4, -3",
    })
    void readValuesReturnsZeroValuesAndTheStatus(int type, int pin, float status) {
        assertArrayEquals(new float[] {0f, 0f, status}, DHTSensor.readValues(type, pin));
    }

    @Test
    void readThrowsNoGpioWithWhatTheLibraryFound() {
        DHTSensor sensor = new DHTSensor(SensorType.AM2302, 4);

        DHTReadException error = assertThrows(DHTReadException.class, () -> sensor.read(3));

        assertEquals(ReadStatus.NO_GPIO, error.status());
        assertEquals(1, error.attempts());
        String message = error.getMessage();
        assertTrue(message.startsWith("AM2302 on GPIO 4: "), message);
        assertTrue(message.contains("group gpio"), message);
        assertEquals(DHTSensor.board(), error.board());
        assertTrue(message.contains(": " + error.board() + " (status -4)"), message);
    }

    /**
     * The machines the tests run on (x86-64, and ARM programs emulated on
     * one) have no device tree of a Raspberry Pi: the library refuses them
     * before opening any device, and says so.
     */
    @Test
    void theBoardReportNamesTheRefusal() {
        assertTrue(DHTSensor.board().startsWith("a machine without a device tree: no device tree"),
                DHTSensor.board());
    }

    /**
     * board() reads what the last read did with the devices: while a read
     * through this class is under way (its lock held) it waits for it, and
     * answers once the read is over.
     */
    @Test
    void theBoardReportWaitsForAReadUnderWay() throws Exception {
        CompletableFuture<String> report;
        DHTSensor.READ_LOCK.lock();
        try {
            report = CompletableFuture.supplyAsync(DHTSensor::board);
            // Bounded: either it queues for the lock or it has answered already.
            while (!DHTSensor.READ_LOCK.hasQueuedThreads() && !report.isDone()) {
                Thread.onSpinWait();
            }
            assertFalse(report.isDone(), "board() answered in the middle of a read");
        } finally {
            DHTSensor.READ_LOCK.unlock();
        }
        assertEquals(DHTSensor.board(), report.get());
    }

    @ParameterizedTest
    @ValueSource(ints = {-1, 32, Integer.MIN_VALUE})
    void aSensorIsOnlyMadeForPinsOfBankZero(int pin) {
        assertThrows(IllegalArgumentException.class, () -> new DHTSensor(SensorType.DHT11, pin));
    }

    @Test
    void helloJavaPrintsTheGreetingWithoutLineEndOncePerCall() throws Exception {
        // The build names a command that starts a JVM like this one with the
        // same preloads (an emulated JVM cannot start its own executable);
        // it sets LD_PRELOAD itself, which must not reach a program of this
        // machine when the preloads are an emulated JVM's.
        String jvm = System.getProperty("ravnik.pelta.test.jvm");
        ProcessBuilder builder = new ProcessBuilder(
                jvm != null ? jvm : ProcessHandle.current().info().command().orElseThrow(),
                "-cp", System.getProperty("java.class.path"), HelloJavaMain.class.getName());
        if (jvm != null) {
            builder.environment().remove("LD_PRELOAD");
        }
        Process child = builder.start();
        child.getOutputStream().close();
        CompletableFuture<byte[]> stderr = CompletableFuture.supplyAsync(() -> {
            try {
                return child.getErrorStream().readAllBytes();
            } catch (java.io.IOException e) {
                throw new java.io.UncheckedIOException(e);
            }
        });

        byte[] stdout = child.getInputStream().readAllBytes();
        int exit = child.waitFor();
        String errors = new String(stderr.get(), StandardCharsets.UTF_8);

        assertEquals(0, exit, errors);
        assertEquals("Hello Java!Hello Java!", new String(stdout, StandardCharsets.UTF_8));
        // The child's private copy of the library went with it.
        Path childCopy = errors.lines().filter(line -> line.startsWith("library="))
                .map(line -> Paths.get(line.substring("library=".length())))
                .findFirst().orElseThrow(() -> new AssertionError(errors));
        assertEquals(Paths.get("/proc/" + child.pid() + "/fd"), childCopy.getParent());
        assertEquals(List.of(), copiesOf(child.pid()));
    }
}
