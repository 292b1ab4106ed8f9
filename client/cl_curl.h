// The user-requested HTTP transfer ("download", "dlmap" and maps fetched for a missing
// level), shared by cl_curl.cpp and the tests and fuzz targets that feed its callbacks.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>

#include "client/cl_local.h"

// The libcurl entry points the transfer uses, filled with the linked functions while a
// transfer is set up and cleared with it.
typedef struct {
  CURL *(*easy_init)(void);
  CURLcode (*easy_setopt)(CURL *curl, CURLoption option, ...);
  CURLcode (*easy_getinfo)(CURL *curl, CURLINFO info, ...);
  char *(*easy_escape)(CURL *curl, const char *string, int length);
  void (*free)(void *p);
  void (*easy_cleanup)(CURL *curl);
  const char *(*easy_strerror)(CURLcode code);
  CURLM *(*multi_init)(void);
  CURLMcode (*multi_add_handle)(CURLM *multi, CURL *easy);
  CURLMcode (*multi_remove_handle)(CURLM *multi, CURL *easy);
  CURLMcode (*multi_perform)(CURLM *multi, int *running);
  CURLMsg *(*multi_info_read)(CURLM *multi, int *left);
  CURLMcode (*multi_cleanup)(CURLM *multi);
} dlFunctions_t;

typedef struct {
  char URL[260];
  char Name[260];      // the file name without ".pk3"
  char gameDir[260];   // "<game>/download"
  char TempName[534];
  char progress[324];  // the console line's text
  CURL *easy;
  CURLM *multi;
  fileHandle_t fHandle;
  int32_t Size;
  int32_t Count;
  int32_t headerName;  // a Content-Disposition header may name the file
  int32_t mapAutoDownload;
  void *library;       // always empty: libcurl is linked
  dlFunctions_t func;
} downloadState_t;

extern downloadState_t download;

// The largest body either HTTP transfer takes: the largest archive the file system
// loads. Tests lower it so that a body without end stops soon.
extern int64_t dlLargestBody;

// libcurl's callbacks of the user-requested transfer, the record as their data.
size_t Com_DL_CallbackWrite(void *data, size_t size, size_t count, void *userdata);
size_t Com_DL_HeaderCallback(char *line, size_t size, size_t count, void *userdata);
int Com_DL_ProgressCallback(void *userdata, curl_off_t total, curl_off_t now,
                            curl_off_t uploadTotal, curl_off_t uploadNow);
// "%iB", "%iKB" or "%i.%iMB" of the byte count.
void Com_DL_SizeText(int64_t bytes, char *out, int outSize);
