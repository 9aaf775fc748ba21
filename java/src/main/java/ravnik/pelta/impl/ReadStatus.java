package ravnik.pelta.impl;

import java.lang.annotation.Native;

/**
 * The status of one native read, element 2 of the array that
 * {@link DHTSensor#readValues(int, int)} returns. The codes are those of
 * source/common_dht_read.h, which the native bridge checks against
 * {@link Code} when it is compiled; the words (meaning and remedy) are those
 * of source/Raspberry_Pi/dht_status_words.h, which a test holds every status
 * to.
 */
public enum ReadStatus {
    /** The values were decoded. */
    OK(Code.OK, "values decoded", ""),
    /** No answer, or one phase of the answer lasted the poll limit. */
    TIMEOUT(Code.TIMEOUT, "the sensor did not answer, or a phase of its answer lasted the poll"
            + " limit", "check the wiring, the pull-up resistor, the pin number and the sensor type"),
    /**
     * Checksum mismatch or disturbed transmission: the answer arrived, but its
     * checksum byte did not match, its timing was not that of a transmission,
     * or its values are impossible for the sensor.
     */
    CHECKSUM(Code.CHECKSUM, "checksum mismatch or disturbed transmission: the checksum byte did not"
            + " match, the answer's timing was not that of a transmission, or its values are"
            + " impossible for the sensor", "try again"),
    /** The native side refused the call before touching the hardware. */
    BAD_ARGUMENT(Code.BAD_ARGUMENT, "refused before anything was touched: a pin outside 0 to "
            + DHTSensor.HIGHEST_PIN + " (0 to " + DHTSensor.HIGHEST_PI5_PIN + " on a Pi 5), an"
            + " unknown sensor type or a null output", ""),
    /** The GPIO registers could not be mapped. */
    NO_GPIO(Code.NO_GPIO, "the GPIO registers could not be mapped", "reading needs a Raspberry Pi"
            + " 1 to 5 and root or group gpio (/dev/gpiomem; on a Pi 5, /dev/gpiomem0)"),
    /**
     * Another reader held the board, in this process or another: the board
     * lock (an flock of the GPIO device) was not free within the library's
     * wait (3 s), or could not be taken. No register was touched.
     */
    BUSY(Code.BUSY, "another reader held the board: its lock (an flock of the GPIO device) was not"
            + " free within 3 s, or could not be taken", "");

    /**
     * The codes as constants, in the JNI header that javac generates, where
     * the native bridge holds them against the library's DHT_READ_* codes.
     */
    static final class Code {
        @Native static final int OK = 0;
        @Native static final int TIMEOUT = -1;
        @Native static final int CHECKSUM = -2;
        @Native static final int BAD_ARGUMENT = -3;
        @Native static final int NO_GPIO = -4;
        @Native static final int BUSY = -5;

        private Code() {
        }
    }

    private final int code;
    private final String meaning;
    private final String remedy;

    ReadStatus(int code, String meaning, String remedy) {
        this.code = code;
        this.meaning = meaning;
        this.remedy = remedy;
    }

    /**
     * The status code as the native library returns it.
     *
     * @return 0 or a small negative number
     */
    public int code() {
        return code;
    }

    /**
     * What the status means, in words, for messages.
     *
     * @return a short explanation
     */
    public String meaning() {
        return meaning;
    }

    /**
     * What to do about it, in words, for messages.
     *
     * @return a short advice, or an empty string when there is nothing to say
     */
    public String remedy() {
        return remedy;
    }

    /**
     * Whether another attempt may succeed (keep in step with worth_retrying in
     * tools/dht-read/main.cpp): true for a timeout or a checksum
     * mismatch or disturbed transmission, which disturbances cause; false for a refused call or missing
     * GPIO access, which the next attempt would meet again.
     *
     * @return whether retrying makes sense
     */
    public boolean isTransient() {
        return this == TIMEOUT || this == CHECKSUM;
    }

    /**
     * The status with the given code.
     *
     * @param code a status code from the native library
     * @return the matching status
     * @throws IllegalArgumentException if no status has that code
     */
    public static ReadStatus ofCode(int code) {
        for (ReadStatus status : values()) {
            if (status.code == code) {
                return status;
            }
        }
        throw new IllegalArgumentException("unknown DHT read status " + code);
    }
}
