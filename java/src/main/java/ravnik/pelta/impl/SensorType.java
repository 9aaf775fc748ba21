package ravnik.pelta.impl;

import java.lang.annotation.Native;
import java.time.Duration;

/**
 * The kinds of DHT sensor the native library can read, with the type code it
 * takes and the shortest time the sensor needs between two measurements (the
 * native bridge reads 2302 as 22, as dht_read_type in
 * source/common_dht_read.h says). The codes and intervals are those of
 * source/common_dht_read.h, which the native bridge checks against
 * {@link Code} when it is compiled.
 */
public enum SensorType {
    /** DHT11: whole degrees and percent, at most one measurement a second. */
    DHT11(Code.DHT11, Duration.ofMillis(Code.DHT11_INTERVAL_MS)),
    /** DHT22: tenths of a degree and percent, at most one measurement every two seconds. */
    DHT22(Code.DHT22, Duration.ofMillis(Code.DHT22_INTERVAL_MS)),
    /** AM2302: a DHT22 in a wired housing; it speaks the DHT22 format. */
    AM2302(Code.AM2302, Duration.ofMillis(Code.DHT22_INTERVAL_MS));

    /**
     * The type codes and minimum intervals as constants, in the JNI header
     * that javac generates, where the native bridge holds them against the
     * library's.
     */
    static final class Code {
        @Native static final int DHT11 = 11;
        @Native static final int DHT22 = 22;
        @Native static final int AM2302 = 2302;
        @Native static final long DHT11_INTERVAL_MS = 1000;
        @Native static final long DHT22_INTERVAL_MS = 2000;

        private Code() {
        }
    }

    private final int code;
    private final Duration minimumInterval;

    SensorType(int code, Duration minimumInterval) {
        this.code = code;
        this.minimumInterval = minimumInterval;
    }

    /**
     * The type code that {@link DHTSensor#readValues(int, int)} takes for this sensor.
     *
     * @return 11, 22 or 2302
     */
    public int code() {
        return code;
    }

    /**
     * The shortest time the sensor needs between the end of one read and the
     * start of the next; read it more often and it answers with stale or no data.
     *
     * @return one second for the DHT11, two seconds for the DHT22 and AM2302
     */
    public Duration minimumInterval() {
        return minimumInterval;
    }
}
