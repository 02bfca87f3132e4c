/* Writes objects into the WinINet URL cache of the running system (under
 * wine: Wine's own WinINet), as a browser does when it caches a response:
 * CreateUrlCacheEntryA names a file in a cache folder, the bytes go there,
 * CommitUrlCacheEntryA records it with its response headers, and the last
 * access is set to the visit's time. Built with mingw-w64 by
 * scripts/make_ie_sample.py, which gives it a list file of lines
 *
 *   URL TAB source file TAB extension TAB unix time TAB headers
 *
 * where the headers are the response with "\r\n" written as "|" (empty: an
 * entry without a cached file). Prints the cache file of each object. */
#include <windows.h>
#include <wininet.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static FILETIME unix_to_filetime(long long seconds) {
  /* 100-ns intervals from 1601 to 1970. */
  unsigned long long t =
      (unsigned long long)seconds * 10000000ULL + 116444736000000000ULL;
  FILETIME ft;
  ft.dwLowDateTime = (DWORD)t;
  ft.dwHighDateTime = (DWORD)(t >> 32);
  return ft;
}

static char* read_file(const char* path, long* size) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  *size = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* bytes = malloc((size_t)*size + 1);
  if (bytes && fread(bytes, 1, (size_t)*size, f) != (size_t)*size) {
    free(bytes);
    bytes = NULL;
  }
  fclose(f);
  return bytes;
}

static int fail(const char* what, const char* url) {
  fprintf(stderr, "ie_cache_write: %s failed for %s (error %lu)\n", what, url,
          (unsigned long)GetLastError());
  return 1;
}

static int write_one(char* line) {
  char* field[5];
  for (int i = 0; i < 5; ++i) {
    field[i] = line;
    char* tab = strchr(line, i < 4 ? '\t' : '\n');
    if (!tab) {
      if (i < 4) return fail("reading the list", line);
      break;
    }
    *tab = '\0';
    line = tab + 1;
  }
  const char* url = field[0];
  const char* source = field[1];
  const char* extension = field[2];
  const long long when = atoll(field[3]);
  char* headers = field[4];
  for (char* p = headers; *p; ++p) {
    if (*p == '|') *p = '\n';
  }
  /* "|" stands for CR LF: put the CR back in front of each LF. */
  size_t lf = 0;
  for (const char* p = headers; *p; ++p) lf += *p == '\n';
  char* crlf = malloc(strlen(headers) + lf + 1);
  char* out = crlf;
  for (const char* p = headers; *p; ++p) {
    if (*p == '\n') *out++ = '\r';
    *out++ = *p;
  }
  *out = '\0';

  FILETIME modified = unix_to_filetime(when - 86400);
  FILETIME expires = unix_to_filetime(when + 30 * 86400);
  char local[MAX_PATH] = "";
  if (*source) {
    long size = 0;
    char* bytes = read_file(source, &size);
    if (!bytes) return fail("reading the source", source);
    if (!CreateUrlCacheEntryA(url, (DWORD)size, extension, local, 0)) {
      return fail("CreateUrlCacheEntryA", url);
    }
    FILE* f = fopen(local, "wb");
    if (!f || fwrite(bytes, 1, (size_t)size, f) != (size_t)size) {
      return fail("writing the cache file", local);
    }
    fclose(f);
    free(bytes);
  }
  if (!CommitUrlCacheEntryA(url, *source ? local : NULL, expires, modified,
                            NORMAL_CACHE_ENTRY, (BYTE*)crlf,
                            (DWORD)strlen(crlf), extension, NULL)) {
    return fail("CommitUrlCacheEntryA", url);
  }
  free(crlf);
  INTERNET_CACHE_ENTRY_INFOA info;
  memset(&info, 0, sizeof info);
  info.dwStructSize = sizeof info;
  info.LastAccessTime = unix_to_filetime(when);
  if (!SetUrlCacheEntryInfoA(url, &info, CACHE_ENTRY_ACCTIME_FC)) {
    return fail("SetUrlCacheEntryInfoA", url);
  }
  printf("%s\t%s\n", url, local);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: ie_cache_write LIST\n");
    return 2;
  }
  FILE* list = fopen(argv[1], "rb");
  if (!list) return fail("opening the list", argv[1]);
  static char line[65536];
  while (fgets(line, sizeof line, list)) {
    if (write_one(line) != 0) return 1;
  }
  fclose(list);
  return 0;
}
