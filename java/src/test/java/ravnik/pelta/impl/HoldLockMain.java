package ravnik.pelta.impl;

import java.nio.channels.FileChannel;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;

/**
 * Run in a child JVM by the tests: holds the lock of the file named by its
 * argument, as a JVM does while it extracts and loads the library, and waits
 * (until killed or its standard input ends).
 */
public final class HoldLockMain {
    private HoldLockMain() {
    }

    public static void main(String[] args) throws Exception {
        try (FileChannel channel = FileChannel.open(Paths.get(args[0]), StandardOpenOption.WRITE)) {
            channel.lock();
            System.out.println("locked");
            System.out.flush();
            System.in.read();
        }
    }
}
