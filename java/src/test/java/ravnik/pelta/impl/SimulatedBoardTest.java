package ravnik.pelta.impl;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Reads in this JVM through the library loaded from the jar, against the
 * simulated board attached before any read. The board catches every register
 * access with a SIGSEGV handler, which reaches it through HotSpot's signal
 * chaining (libjsig preloaded).
 */
class SimulatedBoardTest {
    private static final int PIN = 4;
    private static final int OTHER_PIN = 17;

    @BeforeAll
    static void attachTheBoardToTheLoadedLibrary() {
        new DHTSensor(SensorType.DHT22, PIN);
        assertEquals(0, SimulatedBoard.attach(NativeLibrary.loadedFile().toString()));
    }

    @BeforeEach
    void freshBoard() {
        SimulatedBoard.reset();
    }

    /** A sensor sending these values, or (humidity null) these raw bytes. */
    static Stream<Arguments> reads() {
        return Stream.of(
                // board sensor, what it sends, type asked for, expected result
                Arguments.of(22, new float[] {65.2f, 23.1f}, 22, new float[] {23.1f, 65.2f, 0f}),
                Arguments.of(22, new float[] {65.2f, 23.1f}, 2302, new float[] {23.1f, 65.2f, 0f}),
                Arguments.of(22, new float[] {48.0f, -10.1f}, 2302, new float[] {-10.1f, 48.0f, 0f}),
                Arguments.of(11, new float[] {45f, 22f}, 11, new float[] {22f, 45f, 0f}),
                // The checksum byte is one off.
                Arguments.of(22, new byte[] {0x02, (byte) 0x8c, 0x00, (byte) 0xe7, 0x74}, 22,
                        new float[] {0f, 0f, -2f}),
                // Nothing on the pin: the pull-up keeps the line high.
                Arguments.of(0, null, 22, new float[] {0f, 0f, -1f}));
    }

    @ParameterizedTest(name = "sensor {0} sending {1}, read as {2}")
    @MethodSource("reads")
    void readValuesReadsTheSimulatedSensor(int sensorType, Object sent, int type, float[] expected) {
        if (sent instanceof float[]) {
            float[] values = (float[]) sent;
            assertEquals(0, SimulatedBoard.attachDhtValues(sensorType, PIN, values[0], values[1]));
        } else if (sent instanceof byte[]) {
            assertEquals(0, SimulatedBoard.attachDhtBytes(sensorType, PIN, (byte[]) sent));
        }

        assertArrayEquals(expected, DHTSensor.readValues(type, PIN));

        SimulatedBoard.Counters counters = SimulatedBoard.counters();
        assertEquals(1, counters.readsStarted);
        assertTrue(counters.polls > 0);
    }

    @Test
    void readsFromTwoThreadsAtOnceNeverOverlap() throws Exception {
        assertEquals(0, SimulatedBoard.attachDhtValues(22, PIN, 65.2f, 23.1f));
        assertEquals(0, SimulatedBoard.attachDhtValues(11, OTHER_PIN, 45f, 22f));
        DHTSensor first = new DHTSensor(SensorType.AM2302, PIN);
        DHTSensor second = new DHTSensor(SensorType.DHT11, OTHER_PIN);
        int readsEach = 3;

        List<DHTReading> got = inTwoThreadsAtOnce(readsEach, first::read, second::read);

        List<DHTReading> expected = new ArrayList<>();
        for (int i = 0; i < readsEach; i++) {
            expected.add(new DHTReading(23.1f, 65.2f));
        }
        for (int i = 0; i < readsEach; i++) {
            expected.add(new DHTReading(22f, 45f));
        }
        assertEquals(expected, got);
        SimulatedBoard.Counters counters = SimulatedBoard.counters();
        assertEquals(0, counters.overlaps);
        assertEquals(2 * readsEach, counters.readsStarted);
    }

    /** Shows that the board does see overlapping reads in this JVM, so that 0 above means something. */
    @Test
    void rawReadsFromTwoThreadsAtOnceDoOverlap() throws Exception {
        assertEquals(0, SimulatedBoard.attachDhtValues(22, PIN, 65.2f, 23.1f));
        assertEquals(0, SimulatedBoard.attachDhtValues(22, OTHER_PIN, 50f, 20f));

        inTwoThreadsAtOnce(1, () -> DHTSensor.readValues(22, PIN),
                () -> DHTSensor.readValues(22, OTHER_PIN));

        assertTrue(SimulatedBoard.counters().overlaps > 0);
    }

    @Test
    void theJvmsOwnFaultHandlingStillWorksWithTheBoardAttached() throws Exception {
        assertEquals(0, SimulatedBoard.attachDhtValues(22, PIN, 65.2f, 23.1f));
        assertEquals(23.1f, new DHTSensor(SensorType.DHT22, PIN).read().temperature());

        // Compiled code turns null dereferences into NullPointerException
        // through SIGSEGV, and detects stack overflow through guard pages.
        int caught = 0;
        for (int i = 0; i < 200_000; i++) {
            try {
                caught += lengthOf(i % 1000 == 0 ? null : "x") - 1;
            } catch (NullPointerException e) {
                caught++;
            }
        }
        assertEquals(200, caught);
        assertThrows(StackOverflowError.class, () -> recurse(0));
    }

    private static int lengthOf(String text) {
        return text.length();
    }

    private static int recurse(int depth) {
        return recurse(depth + 1) + 1;
    }

    /** Runs the two tasks, each `times` times, in two threads that start together. */
    @SafeVarargs
    private static <T> List<T> inTwoThreadsAtOnce(int times, Callable<? extends T>... tasks)
            throws Exception {
        CyclicBarrier start = new CyclicBarrier(tasks.length);
        ExecutorService pool = Executors.newFixedThreadPool(tasks.length);
        try {
            List<Future<List<T>>> futures = new ArrayList<>();
            for (Callable<? extends T> task : tasks) {
                futures.add(pool.submit(() -> {
                    start.await();
                    List<T> results = new ArrayList<>();
                    for (int i = 0; i < times; i++) {
                        results.add(task.call());
                    }
                    return results;
                }));
            }
            List<T> all = new ArrayList<>();
            for (Future<List<T>> future : futures) {
                all.addAll(future.get());
            }
            return all;
        } finally {
            pool.shutdownNow();
        }
    }
}
