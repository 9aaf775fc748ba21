/*
 * pi_dht_read_captured as a C caller gets it from pi_dht_capture.h, on a
 * plain array standing in for the register block: a line that stays high
 * (no answer) and one that stays low (held low) end the capture at the
 * poll limit, in the wait and in the first low, and the capture says which;
 * a refused call makes none.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "pi_dht_capture.h"
#include "pi_mmio.h"

static uint32_t g_words[PI_GPIO_BLOCK_LENGTH / 4];
static int g_failures;

static void expect(int ok, const char *what) {
  if (!ok) {
    printf("FAIL: %s\n", what);
    g_failures++;
  }
}

enum { PIN = 4, LEVEL_WORD = 13 };

int main(void) {
  struct pi_dht_capture capture;
  float humidity = -1.0f;
  float temperature = -1.0f;
  int status;
  pi_mmio_gpio = g_words;

  memset(&capture, 0xAB, sizeof capture);
  status = pi_dht_read_captured(DHT_TYPE_DHT22, 40, &humidity, &temperature, &capture);
  expect(status == DHT_READ_BAD_ARGUMENT, "pin 40 refused");
  expect(capture.status == status && capture.ended == DHT_CAPTURE_NOT_MADE, "no capture made");
  expect(capture.pin == 40 && capture.type == DHT_TYPE_DHT22, "what was asked for");
  expect(capture.clock == DHT_CAPTURE_CLOCK_NONE && capture.phases == 0, "the rest zero");

  /* The pull-up and no sensor: the wait lasts the poll limit. */
  g_words[LEVEL_WORD] = 1u << PIN;
  status = pi_dht_read_captured(DHT_TYPE_DHT22, PIN, &humidity, &temperature, &capture);
  expect(status == DHT_READ_TIMEOUT, "no answer: a timeout");
  expect(capture.status == status, "the status");
  expect(capture.ended == DHT_CAPTURE_AT_LIMIT, "ended at the limit");
  expect(capture.phases == 0 && capture.wait_polls == DHT_COUNT_LIMIT, "in the wait");
  expect(capture.block == PI_MMIO_BLOCK_BCM && capture.own_block == 0, "the caller's BCM block");
  expect(capture.clock == DHT_CAPTURE_CLOCK_MONOTONIC && capture.clock_hz == 1000000000u,
         "clock_gettime for a caller's block");
  expect(capture.edges[1] - capture.edges[0] > 0, "the wait took time on the clock");

  /* A line held low: the first low lasts the limit. */
  g_words[LEVEL_WORD] = 0;
  status = pi_dht_read_captured(DHT_TYPE_DHT11, PIN, &humidity, &temperature, &capture);
  expect(status == DHT_READ_TIMEOUT, "held low: a timeout");
  expect(capture.ended == DHT_CAPTURE_AT_LIMIT && capture.phases == 0, "at the limit");
  expect(capture.wait_polls == 0 && capture.counts[0] == DHT_COUNT_LIMIT, "in the first low");
  expect(humidity == 0.0f && temperature == 0.0f, "the outputs zero");

  /* Without a capture: pi_dht_read's read. */
  status = pi_dht_read_captured(DHT_TYPE_DHT22, PIN, &humidity, &temperature, NULL);
  expect(status == DHT_READ_TIMEOUT, "no capture asked for, the same read");

  if (g_failures == 0) {
    printf("ok\n");
  }
  return g_failures == 0 ? 0 : 1;
}
