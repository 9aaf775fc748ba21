// The one sort of the decoding: insertion sort in place, for the few dozen
// values of one answer (no heap, nothing from the C++ library).
#ifndef DHT_SORT_H
#define DHT_SORT_H

// Sorts `values` (n of them) so that no value comes after one that
// `before`s it; equal ones keep their order.
template <class T, class Before>
inline __attribute__((always_inline)) void dht_sort(T *values, int n, Before before) {
  for (int i = 1; i < n; ++i) {
    const T value = values[i];
    int at = i;
    while (at > 0 && before(value, values[at - 1])) {
      values[at] = values[at - 1];
      --at;
    }
    values[at] = value;
  }
}

// Ascending.
template <class T>
inline __attribute__((always_inline)) void dht_sort(T *values, int n) {
  dht_sort(values, n, [](const T &a, const T &b) { return a < b; });
}

#endif
