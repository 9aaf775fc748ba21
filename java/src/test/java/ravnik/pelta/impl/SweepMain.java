package ravnik.pelta.impl;

import java.nio.file.Paths;

/**
 * Run in a child JVM by the tests: sweeps the directory of copies named by
 * its argument, as another JVM's start does, and says so.
 */
public final class SweepMain {
    private SweepMain() {
    }

    public static void main(String[] args) {
        ExtractedCopies.sweepStaleCopies(Paths.get(args[0]));
        System.out.println("swept");
    }
}
