package ravnik.pelta.impl;

/**
 * One successful measurement: temperature and relative humidity. Immutable.
 */
public final class DHTReading {
    private final float temperature;
    private final float humidity;

    /**
     * A reading of the given values.
     *
     * @param temperature degrees Celsius
     * @param humidity relative humidity, percent
     */
    public DHTReading(float temperature, float humidity) {
        this.temperature = temperature;
        this.humidity = humidity;
    }

    /**
     * The temperature.
     *
     * @return degrees Celsius (whole degrees from a DHT11, tenths from a DHT22)
     */
    public float temperature() {
        return temperature;
    }

    /**
     * The relative humidity.
     *
     * @return percent (whole percent from a DHT11, tenths from a DHT22)
     */
    public float humidity() {
        return humidity;
    }

    @Override
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof DHTReading)) {
            return false;
        }
        DHTReading that = (DHTReading) other;
        return Float.compare(temperature, that.temperature) == 0
                && Float.compare(humidity, that.humidity) == 0;
    }

    @Override
    public int hashCode() {
        return 31 * Float.hashCode(temperature) + Float.hashCode(humidity);
    }

    /** @return for example {@code 21.5 °C, 48.2 %RH} */
    @Override
    public String toString() {
        return temperature + " \u00b0C, " + humidity + " %RH";
    }
}
