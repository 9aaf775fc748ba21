package ravnik.pelta.impl;

import java.io.IOException;

/**
 * A read that did not produce a measurement. It carries the failed
 * {@link ReadStatus}; its message names the sensor, the pin and what the
 * status means.
 */
public final class DHTReadException extends IOException {
    private static final long serialVersionUID = 1L;

    private final ReadStatus status;
    private final int attempts;

    /**
     * A failure of the given status, after the given number of attempts.
     *
     * @param status the status of the last attempt; not {@link ReadStatus#OK}
     * @param type the sensor type that was read
     * @param pin the GPIO pin that was read
     * @param attempts how many reads were made
     */
    public DHTReadException(ReadStatus status, SensorType type, int pin, int attempts) {
        super(message(status, type, pin, attempts));
        if (status == ReadStatus.OK) {
            throw new IllegalArgumentException("a successful read is not a failure");
        }
        this.status = status;
        this.attempts = attempts;
    }

    private static String message(ReadStatus status, SensorType type, int pin, int attempts) {
        String tries = attempts == 1 ? "" : " after " + attempts + " attempts";
        return type + " on GPIO " + pin + ": " + status.meaning() + tries
                + " (status " + status.code() + ")";
    }

    /**
     * The status of the failed read (of the last attempt, after retries).
     *
     * @return a status other than {@link ReadStatus#OK}
     */
    public ReadStatus status() {
        return status;
    }

    /**
     * How many reads were made before giving up.
     *
     * @return 1 for a single read, more after retries
     */
    public int attempts() {
        return attempts;
    }
}
