package ravnik.pelta.impl;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Paths;

/**
 * The float calling convention of a 32-bit ARM process, as its executable's
 * ELF header records it. The bundled ARM library passes floats in VFP
 * registers (hard-float, Debian's armhf, Raspberry Pi OS) and cannot be
 * called from a soft-float (armel) process.
 */
enum ArmFloatAbi {
    HARD("hard-float"),
    SOFT("soft-float"),
    /** Not an ARM executable, unreadable, or not marked either way. */
    UNKNOWN("float ABI unknown");

    final String text;

    ArmFloatAbi(String text) {
        this.text = text;
    }

    private static final int ELF_HEADER_SIZE = 52;
    private static final int EM_ARM = 40;
    private static final int EF_ARM_ABI_FLOAT_SOFT = 0x200;
    private static final int EF_ARM_ABI_FLOAT_HARD = 0x400;

    /**
     * The float ABI an ELF header declares. Only EABI version 5 objects mark
     * it (flags 0x400 hard, 0x200 soft); the hard-float convention does not
     * exist for older versions, so those are soft-float.
     *
     * @param header the first bytes of an ELF file (52 are read), or null
     * @return HARD or SOFT for a 32-bit little-endian ARM header that says so,
     *     else UNKNOWN
     */
    static ArmFloatAbi ofElfHeader(byte[] header) {
        if (header == null || header.length < ELF_HEADER_SIZE
                || header[0] != 0x7f || header[1] != 'E' || header[2] != 'L' || header[3] != 'F'
                || header[4] != 1 /* ELFCLASS32 */ || header[5] != 1 /* ELFDATA2LSB */) {
            return UNKNOWN;
        }
        ByteBuffer fields = ByteBuffer.wrap(header).order(ByteOrder.LITTLE_ENDIAN);
        if (Short.toUnsignedInt(fields.getShort(18)) != EM_ARM) {
            return UNKNOWN;
        }
        int flags = fields.getInt(36);
        if (flags >>> 24 != 5) {
            return SOFT;
        }
        if ((flags & EF_ARM_ABI_FLOAT_HARD) != 0) {
            return HARD;
        }
        return (flags & EF_ARM_ABI_FLOAT_SOFT) != 0 ? SOFT : UNKNOWN;
    }

    /**
     * The float ABI of this process, from the ELF header of its executable
     * (the java launcher, or whatever program created the JVM): what the JVM
     * and every library loaded into it were built for.
     */
    static ArmFloatAbi running() {
        try (InputStream in = Files.newInputStream(Paths.get("/proc/self/exe"))) {
            return ofElfHeader(in.readNBytes(ELF_HEADER_SIZE));
        } catch (IOException | SecurityException e) {
            return UNKNOWN;
        }
    }
}
