package ravnik.pelta.impl;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Deque;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.function.LongSupplier;
import java.util.stream.Collectors;
import java.util.stream.IntStream;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class ReadAttemptsTest {
    private static final long READ_MILLIS = 520;
    private static final int PIN = 4;

    /**
     * Native reads answered from a list of statuses, on a clock that moves only
     * when a read runs or a sleep is asked for.
     */
    private static final class ScriptedSensor
            implements ReadAttempts.RawRead, LongSupplier, ReadAttempts.Sleeper {
        private final Deque<Integer> statuses;
        final List<String> reads = new ArrayList<>();
        final List<Long> sleepMillis = new ArrayList<>();
        long now = 1_000_000;
        long firstWakeEarlyBy;

        ScriptedSensor(Integer... statuses) {
            this.statuses = new ArrayDeque<>(Arrays.asList(statuses));
        }

        @Override
        public float[] read(int type, int pin) {
            reads.add(type + "/" + pin);
            now += TimeUnit.MILLISECONDS.toNanos(READ_MILLIS);
            int status = statuses.remove();
            return status == 0 ? new float[] {-3.5f, 61.2f, 0f} : new float[] {0f, 0f, status};
        }

        @Override
        public long getAsLong() {
            return now;
        }

        @Override
        public void sleep(long nanos) {
            sleepMillis.add(TimeUnit.NANOSECONDS.toMillis(nanos));
            now += nanos - firstWakeEarlyBy;
            firstWakeEarlyBy = 0;
        }
    }

    static Stream<Arguments> scripts() {
        return Stream.of(
                // type, attempts allowed, statuses the reads return, outcome, waits (ms)
                Arguments.of(SensorType.DHT22, 3, List.of(0), ReadStatus.OK, List.of()),
                Arguments.of(SensorType.DHT22, 3, List.of(-1, 0), ReadStatus.OK, List.of(2000L)),
                Arguments.of(SensorType.DHT11, 3, List.of(-2, -1, 0), ReadStatus.OK,
                        List.of(1000L, 1000L)),
                Arguments.of(SensorType.AM2302, 2, List.of(-2, 0), ReadStatus.OK, List.of(2000L)),
                // No wait after the last attempt; the last status is reported.
                Arguments.of(SensorType.DHT22, 3, List.of(-1, -2, -1), ReadStatus.TIMEOUT,
                        List.of(2000L, 2000L)),
                Arguments.of(SensorType.DHT22, 1, List.of(-2), ReadStatus.CHECKSUM, List.of()),
                // What another attempt cannot mend ends the loop at once.
                Arguments.of(SensorType.DHT22, 5, List.of(-4), ReadStatus.NO_GPIO, List.of()),
                // The read waited for the board already.
                Arguments.of(SensorType.DHT22, 5, List.of(-5), ReadStatus.BUSY, List.of()),
                Arguments.of(SensorType.DHT11, 5, List.of(-1, -3), ReadStatus.BAD_ARGUMENT,
                        List.of(1000L)));
    }

    @ParameterizedTest
    @MethodSource("scripts")
    void retriesTransientFailuresAndWaitsTheIntervalFromTheEndOfEachAttempt(SensorType type,
            int maxAttempts, List<Integer> statuses, ReadStatus outcome, List<Long> waits)
            throws Exception {
        ScriptedSensor sensor = new ScriptedSensor(statuses.toArray(new Integer[0]));

        ReadStatus got;
        try {
            DHTReading reading = ReadAttempts.withRetries(type, PIN, maxAttempts, sensor, sensor,
                    sensor);
            assertEquals(new DHTReading(-3.5f, 61.2f), reading);
            got = ReadStatus.OK;
        } catch (DHTReadException e) {
            got = e.status();
            assertEquals(statuses.size(), e.attempts());
        }

        assertEquals(outcome, got);
        assertEquals(waits, sensor.sleepMillis);
        // Every attempt reads the same sensor, with its own code (2302 stays 2302).
        assertEquals(IntStream.range(0, statuses.size()).mapToObj(i -> type.code() + "/" + PIN)
                .collect(Collectors.toList()), sensor.reads);
    }

    @Test
    void aSleepThatEndsEarlyIsFollowedByAnotherForTheRest() throws Exception {
        ScriptedSensor sensor = new ScriptedSensor(-1, 0);
        sensor.firstWakeEarlyBy = TimeUnit.MILLISECONDS.toNanos(1500);

        ReadAttempts.withRetries(SensorType.DHT22, PIN, 2, sensor, sensor, sensor);

        assertEquals(List.of(2000L, 1500L), sensor.sleepMillis);
    }

    @Test
    void refusesFewerThanOneAttempt() {
        ScriptedSensor sensor = new ScriptedSensor();
        assertThrows(IllegalArgumentException.class,
                () -> ReadAttempts.withRetries(SensorType.DHT22, PIN, 0, sensor, sensor, sensor));
        assertEquals(List.of(), sensor.reads);
    }

    @Test
    void oneReadGivesTemperatureFromElementZeroAndHumidityFromElementOne() throws Exception {
        DHTReading reading = ReadAttempts.once(SensorType.DHT22, PIN, (type, pin) -> new float[] {
            21.5f, 48.25f, 0f});

        assertEquals(21.5f, reading.temperature());
        assertEquals(48.25f, reading.humidity());
    }

    @Test
    void aFailedReadNamesTheSensorAndWhatTheStatusMeans() {
        DHTReadException once = assertThrows(DHTReadException.class,
                () -> ReadAttempts.once(SensorType.DHT11, 17, (type, pin) -> new float[] {
                    0f, 0f, -2f}));
        assertEquals(ReadStatus.CHECKSUM, once.status());
        assertEquals("DHT11 on GPIO 17: " + ReadStatus.CHECKSUM.meaning() + " (try again)"
                + " (status -2)", once.getMessage());

        ScriptedSensor sensor = new ScriptedSensor(-1, -1, -1);
        DHTReadException retried = assertThrows(DHTReadException.class,
                () -> ReadAttempts.withRetries(SensorType.DHT22, PIN, 3, sensor, sensor, sensor));
        assertEquals("DHT22 on GPIO 4: " + ReadStatus.TIMEOUT.meaning() + " ("
                + ReadStatus.TIMEOUT.remedy() + ") after 3 attempts (status -1)",
                retried.getMessage());
    }

    @Test
    void onlyAFailureForWantOfTheRegistersCarriesTheBoardReport() {
        List<String> asked = new ArrayList<>();
        java.util.function.Supplier<String> board = () -> {
            asked.add("board");
            return "Raspberry Pi 4 Model B (BCM2711): the reason";
        };
        DHTReadException noGpio = assertThrows(DHTReadException.class,
                () -> ReadAttempts.once(SensorType.DHT22, PIN, (type, pin) -> new float[] {
                    0f, 0f, -4f}, board));
        assertEquals("DHT22 on GPIO 4: " + ReadStatus.NO_GPIO.meaning() + " ("
                + ReadStatus.NO_GPIO.remedy() + "): Raspberry Pi 4 Model B (BCM2711): the reason"
                + " (status -4)", noGpio.getMessage());
        assertEquals("Raspberry Pi 4 Model B (BCM2711): the reason", noGpio.board());

        ScriptedSensor sensor = new ScriptedSensor(-1, -2);
        DHTReadException checksum = assertThrows(DHTReadException.class,
                () -> ReadAttempts.withRetries(SensorType.DHT22, PIN, 2, sensor, sensor, sensor, board));
        assertEquals(null, checksum.board());
        assertEquals(List.of("board"), asked);
    }

    static Stream<float[]> malformedResults() {
        return Stream.of(null, new float[] {0f, 0f}, new float[] {0f, 0f, -1.5f},
                new float[] {0f, 0f, -7f}, new float[] {0f, 0f, Float.NaN});
    }

    @ParameterizedTest
    @MethodSource("malformedResults")
    void aResultWithoutAKnownStatusIsAnError(float[] values) {
        assertThrows(RuntimeException.class,
                () -> ReadAttempts.once(SensorType.DHT22, PIN, (type, pin) -> values));
    }
}
