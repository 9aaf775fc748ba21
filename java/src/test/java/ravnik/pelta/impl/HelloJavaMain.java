package ravnik.pelta.impl;

/**
 * Run in a child JVM by the tests: greets twice through the native library
 * and names on standard error the library file it loaded.
 */
public final class HelloJavaMain {
    private HelloJavaMain() {
    }

    public static void main(String[] args) {
        DHTSensor sensor = new DHTSensor(SensorType.DHT22, 4);
        System.err.println("library=" + NativeLibrary.loadedFile());
        sensor.helloJava();
        sensor.helloJava();
    }
}
