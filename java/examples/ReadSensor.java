import ravnik.pelta.impl.DHTReadException;
import ravnik.pelta.impl.DHTReading;
import ravnik.pelta.impl.DHTSensor;
import ravnik.pelta.impl.SensorType;

/**
 * Reads a DHT sensor on a Raspberry Pi and prints the measurement.
 *
 * <pre>
 * sudo java -cp pi-dht.jar:read-sensor.jar ReadSensor [DHT11|DHT22|AM2302] [pin]
 * </pre>
 *
 * Defaults: a DHT22 on GPIO 4.
 */
public final class ReadSensor {
    private ReadSensor() {
    }

    public static void main(String[] args) throws InterruptedException {
        SensorType type = args.length > 0 ? SensorType.valueOf(args[0]) : SensorType.DHT22;
        int pin = args.length > 1 ? Integer.parseInt(args[1]) : 4;

        DHTSensor sensor = new DHTSensor(type, pin);
        try {
            // A timeout or a disturbed answer happens now and then; try up to
            // three times, two seconds apart for a DHT22.
            DHTReading reading = sensor.read(3);
            System.out.printf("%s on GPIO %d: %.1f \u00b0C, %.1f %%RH%n",
                    type, pin, reading.temperature(), reading.humidity());
        } catch (DHTReadException e) {
            System.err.println(e.getMessage());
            System.exit(1);
        }
    }
}
