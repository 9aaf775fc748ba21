package ravnik.pelta.impl;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;

/**
 * A JVM like the test's own, started on a main class of the tests, that the
 * test talks to over standard input and output.
 */
final class ChildJvm implements AutoCloseable {
    final Process process;
    final BufferedReader stdout;

    ChildJvm(Class<?> main, String... args) throws IOException {
        // The build names a command that starts a JVM like this one with the
        // same preloads (an emulated JVM cannot start its own executable);
        // it sets LD_PRELOAD itself, which must not reach a program of this
        // machine when the preloads are an emulated JVM's.
        String jvm = System.getProperty("ravnik.pelta.test.jvm");
        String[] command = new String[4 + args.length];
        command[0] = jvm != null ? jvm : ProcessHandle.current().info().command().orElseThrow();
        command[1] = "-cp";
        command[2] = System.getProperty("java.class.path");
        command[3] = main.getName();
        System.arraycopy(args, 0, command, 4, args.length);
        ProcessBuilder builder = new ProcessBuilder(command);
        if (jvm != null) {
            builder.environment().remove("LD_PRELOAD");
        }
        builder.redirectError(ProcessBuilder.Redirect.INHERIT);
        process = builder.start();
        stdout = new BufferedReader(
                new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
    }

    /** The child's next line of output; fails if it ended instead. */
    String readLine() throws IOException {
        String line = stdout.readLine();
        if (line == null) {
            throw new AssertionError("the child JVM ended without a line of output");
        }
        return line;
    }

    /** SIGKILL, as the kernel's out-of-memory killer or kill -9 would end it. */
    void kill() {
        process.destroyForcibly();
        try {
            process.waitFor();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    @Override
    public void close() {
        kill();
    }
}
