package ravnik.pelta.impl;

/**
 * Run in a child JVM by the tests: loads the native library from the jar,
 * prints the path it was loaded from, and waits (until killed or its standard
 * input ends).
 */
public final class LoadAndWaitMain {
    private LoadAndWaitMain() {
    }

    public static void main(String[] args) throws Exception {
        new DHTSensor(SensorType.DHT22, 4);
        System.out.println("library=" + NativeLibrary.loadedFile());
        System.out.flush();
        System.in.read();
    }
}
