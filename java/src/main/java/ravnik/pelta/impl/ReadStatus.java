package ravnik.pelta.impl;

/**
 * The status of one native read, element 2 of the array that
 * {@link DHTSensor#readValues(int, int)} returns.
 */
public enum ReadStatus {
    /** The values were decoded. */
    OK(0, "values decoded"),
    /** No answer, or one phase of the answer lasted too long. */
    TIMEOUT(-1, "the sensor did not answer, or a phase of its answer lasted too long"
            + " (check the wiring, the pin number and the sensor's power)"),
    /**
     * Checksum mismatch or disturbed transmission: the answer arrived, but its
     * checksum byte did not match, its timing was not that of a transmission,
     * or its values are impossible for the sensor.
     */
    CHECKSUM(-2, "checksum mismatch or disturbed transmission: the sensor's answer"
            + " did not pass its checksum or was not a plausible reading"),
    /** The native side refused the call before touching the hardware. */
    BAD_ARGUMENT(-3, "refused: the pin is outside 0 to 31 (0 to 27 on a Pi 5)"
            + " or the type is not 11, 22 or 2302"),
    /** The GPIO registers could not be mapped. */
    NO_GPIO(-4, "the GPIO registers could not be mapped"
            + " (this needs a Raspberry Pi 1 to 5, and root for /dev/mem"
            + " or a user in group gpio for /dev/gpiomem; on a Pi 5, /dev/gpiomem0)");

    private final int code;
    private final String meaning;

    ReadStatus(int code, String meaning) {
        this.code = code;
        this.meaning = meaning;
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
     * Whether another attempt may succeed: true for a timeout or a checksum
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
