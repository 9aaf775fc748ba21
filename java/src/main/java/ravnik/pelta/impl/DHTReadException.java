package ravnik.pelta.impl;

import java.io.IOException;

/**
 * A read that did not produce a measurement. It carries the failed
 * {@link ReadStatus}; its message names the sensor, the pin and what the
 * status means, and for {@link ReadStatus#NO_GPIO} what the library found:
 * the board, and why it is refused or the system's error for each device.
 */
public final class DHTReadException extends IOException {
    private static final long serialVersionUID = 1L;

    private final ReadStatus status;
    private final int attempts;
    private final String board;

    /**
     * A failure of the given status, after the given number of attempts.
     *
     * @param status the status of the last attempt; not {@link ReadStatus#OK}
     * @param type the sensor type that was read
     * @param pin the GPIO pin that was read
     * @param attempts how many reads were made
     */
    public DHTReadException(ReadStatus status, SensorType type, int pin, int attempts) {
        this(status, type, pin, attempts, null);
    }

    /**
     * A failure of the given status, after the given number of attempts, with
     * what the library found about the board.
     *
     * @param status the status of the last attempt; not {@link ReadStatus#OK}
     * @param type the sensor type that was read
     * @param pin the GPIO pin that was read
     * @param attempts how many reads were made
     * @param board the library's report of the board and its devices (see
     *     {@link DHTSensor#board()}), or null; it joins the message
     */
    public DHTReadException(ReadStatus status, SensorType type, int pin, int attempts,
            String board) {
        super(message(status, type, pin, attempts, board));
        if (status == ReadStatus.OK) {
            throw new IllegalArgumentException("a successful read is not a failure");
        }
        this.status = status;
        this.attempts = attempts;
        this.board = board;
    }

    private static String message(ReadStatus status, SensorType type, int pin, int attempts,
            String board) {
        String tries = attempts == 1 ? "" : " after " + attempts + " attempts";
        String found = board == null || board.isEmpty() ? "" : ": " + board;
        String remedy = status.remedy().isEmpty() ? "" : " (" + status.remedy() + ")";
        return type + " on GPIO " + pin + ": " + status.meaning() + remedy + found + tries
                + " (status " + status.code() + ")";
    }

    /**
     * What the library found about the board when the read failed.
     *
     * @return the board report, or null when none was taken (it is taken for
     *     {@link ReadStatus#NO_GPIO})
     */
    public String board() {
        return board;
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
