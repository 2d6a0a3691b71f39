/* The C library's own decode of CUT files into memory, the yardstick of the
 * Python package's cutfilter.read (bench/peers/python_decode.py). Each
 * repetition does what a caller of the library does for a whole picture:
 * a reader opened on the path (its companion PAL read), the colours, a
 * buffer of width x height bytes, every row decoded into it, the reader
 * and the buffer freed. Then the same with one buffer for every repetition,
 * allocated and written once before them ("reused_"): the decode without
 * the system's cost of a fresh buffer's pages. Timed in this process with
 * the monotonic clock.
 *
 *   cut_api_decode REPEATS FILE.cut...
 *
 * One JSON object a file on standard output:
 *   {"file": "...", "width": W, "height": H, "best_s": ..., "median_s": ...,
 *    "reused_best_s": ..., "reused_median_s": ..., "runs": N}
 * or {"file": "...", "error": "..."} for a file that does not decode.
 */
#define _POSIX_C_SOURCE 200809L
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "cutfilter.h"

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* The best and the median of `count` times (sorted in place). */
static void sort_times(double* times, int count, double* best, double* median) {
  qsort(times, (size_t)count, sizeof(double), by_value);
  *best = times[0];
  *median = count % 2 ? times[count / 2] : (times[count / 2 - 1] + times[count / 2]) / 2;
}

/* One whole decode, into `reused` when it is given (of the file's size) or
 * else into a buffer of its own; 0 on success, else the status (and its
 * message in `why`). */
static int decode(const char* path, uint8_t* reused, uint32_t* width, uint32_t* height, char* why,
                  size_t why_size) {
  cutfilter_reader* reader = NULL;
  int status = cutfilter_reader_create(&reader);
  uint8_t* pixels = NULL;
  uint8_t rgb[CUTFILTER_PALETTE_BYTES];
  if (status == CUTFILTER_OK) status = cutfilter_reader_open_path(reader, path);
  if (status == CUTFILTER_OK) status = cutfilter_reader_palette(reader, rgb);
  if (status == CUTFILTER_OK) {
    *width = cutfilter_reader_width(reader);
    *height = cutfilter_reader_height(reader);
    /* Both are at most 65535: the product fits in 64 bits and, on a 64-bit
     * process, in size_t; a 32-bit one may refuse it. */
    const uint64_t bytes = (uint64_t)*width * *height;
    if (!reused) pixels = bytes <= SIZE_MAX ? malloc((size_t)bytes) : NULL;
    uint8_t* into = reused ? reused : pixels;
    status = into ? cutfilter_reader_read_rows(reader, into, *width, *height) : CUTFILTER_ERR_NO_MEMORY;
  }
  if (status != CUTFILTER_OK) {
    const char* message = reader ? cutfilter_reader_message(reader) : "";
    snprintf(why, why_size, "%s", *message ? message : cutfilter_status_text(status));
  }
  free(pixels);
  cutfilter_reader_destroy(reader);
  return status;
}

/* A path as a JSON string's contents (quotes, backslashes and controls escaped). */
static void print_json_text(const char* text) {
  for (const unsigned char* c = (const unsigned char*)text; *c; ++c) {
    if (*c == '"' || *c == '\\') printf("\\%c", *c);
    else if (*c < 0x20) printf("\\u%04x", *c);
    else putchar(*c);
  }
}

int main(int argc, char** argv) {
  if (argc < 3 || atoi(argv[1]) < 1) {
    fprintf(stderr, "usage: cut_api_decode REPEATS FILE.cut...\n");
    return 2;
  }
  const int repeats = atoi(argv[1]);
  double* times = malloc(sizeof(double) * (size_t)repeats);
  if (!times) return 1;
  int failed = 0;
  for (int f = 2; f < argc; ++f) {
    uint32_t width = 0, height = 0;
    char why[512] = "";
    int status = CUTFILTER_OK;
    for (int r = 0; r < repeats && status == CUTFILTER_OK; ++r) {
      const double start = now();
      status = decode(argv[f], NULL, &width, &height, why, sizeof why);
      times[r] = now() - start;
    }
    double best = 0, median = 0;
    uint8_t* reused = NULL;
    if (status == CUTFILTER_OK) {
      sort_times(times, repeats, &best, &median);
      reused = malloc((size_t)width * height);
      if (!reused) {
        status = CUTFILTER_ERR_NO_MEMORY;
        snprintf(why, sizeof why, "no memory for a reused buffer");
      }
    }
    if (reused) memset(reused, 0, (size_t)width * height);
    for (int r = 0; r < repeats && status == CUTFILTER_OK; ++r) {
      const double start = now();
      status = decode(argv[f], reused, &width, &height, why, sizeof why);
      times[r] = now() - start;
    }
    free(reused);
    printf("{\"file\": \"");
    print_json_text(argv[f]);
    if (status != CUTFILTER_OK) {
      printf("\", \"error\": \"");
      print_json_text(why);
      printf("\"}\n");
      failed = 1;
      continue;
    }
    double reused_best = 0, reused_median = 0;
    sort_times(times, repeats, &reused_best, &reused_median);
    printf("\", \"width\": %u, \"height\": %u, \"best_s\": %.9f, \"median_s\": %.9f, "
           "\"reused_best_s\": %.9f, \"reused_median_s\": %.9f, \"runs\": %d}\n",
           width, height, best, median, reused_best, reused_median, repeats);
  }
  free(times);
  return failed;
}
