package ravnik.pelta.impl;

import java.time.Duration;

/**
 * The kinds of DHT sensor the native library can read, with the type code it
 * takes and the shortest time the sensor needs between two measurements (keep
 * in step with minimum_interval_seconds in tools/dht-read/options.cpp; the
 * native bridge reads 2302 as 22, as dht_read_type in
 * source/common_dht_read.h says).
 */
public enum SensorType {
    /** DHT11: whole degrees and percent, at most one measurement a second. */
    DHT11(11, Duration.ofSeconds(1)),
    /** DHT22: tenths of a degree and percent, at most one measurement every two seconds. */
    DHT22(22, Duration.ofSeconds(2)),
    /** AM2302: a DHT22 in a wired housing; it speaks the DHT22 format. */
    AM2302(2302, Duration.ofSeconds(2));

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
