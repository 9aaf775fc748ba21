package ravnik.pelta.impl;

import java.util.function.LongSupplier;
import java.util.function.Supplier;

/**
 * Turns the arrays of native reads into readings or exceptions, and repeats
 * failed reads. The read, the clock and the waits are passed in, so this
 * works (and is tested) without the native library.
 */
final class ReadAttempts {
    /** One read, answered as {@link DHTSensor#readValues(int, int)} answers it. */
    interface RawRead {
        float[] read(int type, int pin);
    }

    /** Waits about the given time; may return early. */
    interface Sleeper {
        void sleep(long nanos) throws InterruptedException;
    }

    private ReadAttempts() {
    }

    /** One read: its reading, or the exception its status calls for. */
    static DHTReading once(SensorType type, int pin, RawRead raw) throws DHTReadException {
        return once(type, pin, raw, () -> null);
    }

    /**
     * The same; a failure for want of the GPIO registers carries the board
     * report that {@code board} gives.
     */
    static DHTReading once(SensorType type, int pin, RawRead raw, Supplier<String> board)
            throws DHTReadException {
        float[] values = raw.read(type.code(), pin);
        ReadStatus status = statusOf(values);
        if (status != ReadStatus.OK) {
            throw failure(status, type, pin, 1, board);
        }
        return new DHTReading(values[0], values[1]);
    }

    /**
     * Up to maxAttempts reads, until one succeeds or one fails for good. The
     * next attempt starts no sooner than the sensor's minimum interval after
     * the previous one ended.
     */
    static DHTReading withRetries(SensorType type, int pin, int maxAttempts, RawRead raw,
            LongSupplier nanoClock, Sleeper sleeper) throws DHTReadException, InterruptedException {
        return withRetries(type, pin, maxAttempts, raw, nanoClock, sleeper, () -> null);
    }

    /** The same, with the board report for a failure for want of the GPIO registers. */
    static DHTReading withRetries(SensorType type, int pin, int maxAttempts, RawRead raw,
            LongSupplier nanoClock, Sleeper sleeper, Supplier<String> board)
            throws DHTReadException, InterruptedException {
        if (maxAttempts < 1) {
            throw new IllegalArgumentException("maxAttempts must be at least 1, not " + maxAttempts);
        }
        long intervalNanos = type.minimumInterval().toNanos();
        for (int attempt = 1;; attempt++) {
            float[] values = raw.read(type.code(), pin);
            long endedAt = nanoClock.getAsLong();
            ReadStatus status = statusOf(values);
            if (status == ReadStatus.OK) {
                return new DHTReading(values[0], values[1]);
            }
            if (!status.isTransient() || attempt == maxAttempts) {
                throw failure(status, type, pin, attempt, board);
            }
            // The clock is asked again after every wake-up: a sleep may end early.
            for (long waited = nanoClock.getAsLong() - endedAt; waited < intervalNanos;
                    waited = nanoClock.getAsLong() - endedAt) {
                sleeper.sleep(intervalNanos - waited);
            }
        }
    }

    private static DHTReadException failure(ReadStatus status, SensorType type, int pin,
            int attempts, Supplier<String> board) {
        String report = status == ReadStatus.NO_GPIO ? board.get() : null;
        return new DHTReadException(status, type, pin, attempts, report);
    }

    /** The status in element 2 of a native result. */
    static ReadStatus statusOf(float[] values) {
        if (values == null || values.length != 3 || values[2] != (int) values[2]) {
            throw new IllegalStateException("the native read returned no valid result");
        }
        return ReadStatus.ofCode((int) values[2]);
    }
}
