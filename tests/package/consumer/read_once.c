/* A native caller as a user writes one: one read of a DHT22 on GPIO 4. */
#include <stdio.h>

#include <pi_dht/pi_dht_read.h>

int main(void) {
  float humidity = -1, temperature = -1;
  int status = pi_dht_read(DHT_TYPE_DHT22, 4, &humidity, &temperature);
  printf("status %d: %.1f C, %.1f %%RH\n", status, temperature, humidity);
  return status == DHT_READ_OK ? 0 : 1;
}
