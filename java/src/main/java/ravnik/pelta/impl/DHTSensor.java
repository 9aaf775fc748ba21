package ravnik.pelta.impl;

import java.util.Objects;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.ReentrantLock;

/**
 * A DHT11, DHT22 or AM2302 sensor on one GPIO pin of a Raspberry Pi, read
 * through the native library libpi_dht.so.
 *
 * <p>Two levels of use:
 * <ul>
 * <li>{@link #readValues(int, int)}, the raw native method: one read, the
 * result as {@code {temperature, humidity, status}}.</li>
 * <li>An instance for one sensor: {@link #read()} returns a {@link DHTReading}
 * or throws a {@link DHTReadException}; {@link #read(int)} retries failed reads,
 * keeping the sensor's minimum interval between attempts.</li>
 * </ul>
 *
 * <p><b>Reads must not overlap</b>, on any pin: the native read drives its
 * pin and times the answer at real-time priority, and two at once spoil each
 * other. Every read made through this class's instances takes one lock shared
 * by the whole class, so threads using instances are serialised. Beyond
 * that, every native read of the board takes the library's board lock (an
 * flock of the GPIO device node, {@code /dev/gpiomem}, on the Pi 5 family
 * {@code /dev/gpiomem0}), which keeps it apart from
 * reads in other processes and through other class loaders: it waits up to
 * 3 s for one of those, then fails with {@link ReadStatus#BUSY}.
 * {@code readValues} itself is the bare native method and takes no lock of
 * the class's own.
 *
 * <p>A read takes a little over half a second. It works on a Raspberry Pi 1
 * to 5, the Pi 500 and CM5 included (the library finds the board in the
 * device tree and refuses any other, see {@link #board()}; on the Pi 5
 * family, pins 0 to 27) and needs root, or a user in group {@code gpio}
 * (the device {@code /dev/gpiomem}, on the Pi 5 family {@code
 * /dev/gpiomem0}, which root needs too); with the right to
 * real-time scheduling the reading thread runs at FIFO priority while it
 * listens, and is left at normal priority afterwards.
 *
 * <p>The class loads the native library when it is initialised: from the file
 * named by the system property {@code ravnik.pelta.dht.library} if set, else
 * the copy bundled in the jar for this platform (Linux on x86-64, on 64-bit
 * ARM (AArch64, 64-bit Raspberry Pi OS), and on 32-bit ARM with the
 * hard-float ABI, as 32-bit Raspberry Pi OS has it; a soft-float ARM JVM
 * cannot use that copy), else {@code libpi_dht.so} on
 * {@code java.library.path}. If none loads, initialisation fails with an
 * {@link UnsatisfiedLinkError} that names the platform and every place tried.
 */
public final class DHTSensor {
    static {
        NativeLibrary.load();
    }

    /**
     * The highest GPIO line a read takes: bank 0 of the BCM GPIO block. The
     * native bridge holds it against DHT_PIN_MAX when it is compiled.
     */
    static final int HIGHEST_PIN = 31;

    /**
     * The highest GPIO line a read takes on a Pi 5: the last of the RP1's
     * bank 0. The native bridge holds it against PI_RP1_LINE_COUNT when it is
     * compiled.
     */
    static final int HIGHEST_PI5_PIN = 27;

    /**
     * Every read through this class holds it, so that reads never overlap,
     * and {@link #board()} so that it sees a read's outcome whole.
     */
    static final ReentrantLock READ_LOCK = new ReentrantLock(true);

    private final SensorType type;
    private final int pin;

    /**
     * A sensor of the given type on the given pin.
     *
     * @param type the kind of sensor
     * @param pin the GPIO line, Broadcom numbering, 0 to 31 (a Pi 5 has
     *     0 to 27: there a read on 28 to 31 fails with BAD_ARGUMENT)
     * @throws IllegalArgumentException if the pin is outside 0 to 31
     */
    public DHTSensor(SensorType type, int pin) {
        this.type = Objects.requireNonNull(type, "type");
        if (pin < 0 || pin > HIGHEST_PIN) {
            throw new IllegalArgumentException("GPIO pin " + pin + " is outside 0 to " + HIGHEST_PIN);
        }
        this.pin = pin;
    }

    /**
     * The kind of sensor.
     *
     * @return the type given at construction
     */
    public SensorType type() {
        return type;
    }

    /**
     * The GPIO line the sensor is on.
     *
     * @return 0 to 31, Broadcom numbering
     */
    public int pin() {
        return pin;
    }

    /**
     * Reads a sensor once, in the native library. This is the raw method: no
     * lock of the class's (see the class description; the library's board lock
     * still keeps reads apart),
     * no retry, no exception for a failed read.
     *
     * @param type the sensor type code: 11 (DHT11), 22 (DHT22) or 2302
     *     (AM2302, read as a DHT22). Any other code is refused with status -3.
     * @param pin the GPIO line, Broadcom numbering; outside 0 to 31 it is
     *     refused with status -3
     * @return {temperature in °C, humidity in %RH, status}, where the status is
     *     a {@link ReadStatus} code as a float: 0.0 success, -1.0 timeout,
     *     -2.0 checksum mismatch or disturbed transmission (an answer whose
     *     timing or values no sensor produces is refused like a bad checksum,
     *     never returned as a reading), -3.0 refused arguments, -4.0 no access to the
     *     GPIO registers, -5.0 another reader held the board (for 3 s); the two values
     *     are 0.0 unless the status is 0.0
     */
    public static native float[] readValues(int type, int pin);

    /**
     * What the native library finds about this machine: the board and its
     * system-on-chip from the device tree, and why it is refused, or else
     * where its GPIO block is and, after a read, through which device it was
     * mapped or the system's error for each device tried. For messages;
     * reading it opens no device. It waits for a read through this class
     * that is under way, so that it reports what that read did.
     *
     * @return one line, for example "Raspberry Pi 4 Model B Rev 1.4 (BCM2711),
     *     GPIO block at 0xFE200000, mapped through /dev/gpiomem"
     */
    public static String board() {
        READ_LOCK.lock();
        try {
            return boardReport();
        } finally {
            READ_LOCK.unlock();
        }
    }

    private static native String boardReport();

    /**
     * Prints "Hello Java!" to the process's native standard output, without a
     * line end, to show that the library is loaded and its methods are bound.
     * The text is buffered by the C library and appears when that stream is
     * next flushed (at the latest when the process exits). An instance method;
     * the native side uses neither this instance nor its fields.
     */
    public native void helloJava();

    /**
     * Reads the sensor once.
     *
     * @return the measurement
     * @throws DHTReadException if the read failed; its status says why
     */
    public DHTReading read() throws DHTReadException {
        return ReadAttempts.once(type, pin, DHTSensor::serialisedRead, DHTSensor::board);
    }

    /**
     * Reads the sensor, trying again after a timeout or a checksum mismatch or
     * disturbed transmission up to {@code maxAttempts} reads in all. Before
     * each further attempt it
     * waits until the sensor's {@link SensorType#minimumInterval() minimum
     * interval} has passed since the previous attempt ended. Other threads'
     * reads may run during that wait. A refused call or missing GPIO access is
     * not retried.
     *
     * @param maxAttempts how many reads to make at most, 1 or more
     * @return the first successful measurement
     * @throws DHTReadException if every attempt failed, or one failed in a way
     *     another attempt cannot mend; carries the last status
     * @throws InterruptedException if the thread is interrupted while waiting
     *     between attempts
     * @throws IllegalArgumentException if {@code maxAttempts} is less than 1
     */
    public DHTReading read(int maxAttempts) throws DHTReadException, InterruptedException {
        return ReadAttempts.withRetries(type, pin, maxAttempts, DHTSensor::serialisedRead,
                System::nanoTime, TimeUnit.NANOSECONDS::sleep, DHTSensor::board);
    }

    /** readValues under the class's read lock. */
    static float[] serialisedRead(int type, int pin) {
        READ_LOCK.lock();
        try {
            return readValues(type, pin);
        } finally {
            READ_LOCK.unlock();
        }
    }
}
