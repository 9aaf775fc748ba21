package ravnik.pelta.impl;

/**
 * The simulated GPIO block and its sensors, reached through a test-only JNI
 * shim (libdht_simboard_jni.so, named by the system property
 * {@value #SHIM_PROPERTY}). The shim points the loaded libpi_dht.so's
 * register pointer at the simulated block, so reads in this JVM run the
 * shipped code against simulated sensors.
 */
final class SimulatedBoard {
    static final String SHIM_PROPERTY = "ravnik.pelta.test.simboard";

    static {
        System.load(System.getProperty(SHIM_PROPERTY));
    }

    private SimulatedBoard() {
    }

    /** Board counters, as the shim reports them. */
    static final class Counters {
        final long polls;
        final long nonFifoPolls;
        final long overlaps;
        final long readsStarted;

        Counters(long[] values) {
            polls = values[0];
            nonFifoPolls = values[1];
            overlaps = values[2];
            readsStarted = values[3];
        }
    }

    /**
     * Attaches the board to the library at {@code libraryPath}, which must be
     * loaded already: 0, or negative if the library or its register pointer
     * was not found or the block could not be mapped.
     */
    static native int attach(String libraryPath);

    /** Registers, sensors and counters back to power-on, on the real clock. */
    static native void reset();

    /** A sensor of type 11 or 22 on the pin, sending these values: 0 or -1. */
    static native int attachDhtValues(int type, int pin, float humidity, float temperature);

    /** A sensor of type 11 or 22 on the pin, sending these five bytes as they are: 0 or -1. */
    static native int attachDhtBytes(int type, int pin, byte[] bytes);

    private static native long[] counterValues();

    /**
     * The library's words for every read status (its dht_status_words.h), one
     * string per status: code, name, meaning and remedy, separated by tabs.
     */
    static native String[] statusWords();

    static Counters counters() {
        return new Counters(counterValues());
    }
}
