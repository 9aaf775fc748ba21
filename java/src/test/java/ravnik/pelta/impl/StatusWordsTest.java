package ravnik.pelta.impl;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.Arrays;
import java.util.Locale;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;

/** ReadStatus's words are the library's, for every status either side knows. */
class StatusWordsTest {
    @Test
    void everyStatusHasTheLibrarysWords() {
        String library = String.join("\n", SimulatedBoard.statusWords());
        String java = Arrays.stream(ReadStatus.values())
                .map(status -> status.code() + "\t" + status.name().toLowerCase(Locale.ROOT) + "\t"
                        + status.meaning() + "\t" + status.remedy())
                .collect(Collectors.joining("\n"));

        assertEquals(library, java);
    }
}
