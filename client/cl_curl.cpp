// HTTP transfers through libcurl's multi interface, stepped once a frame without
// blocking: the server-directed download of a missing archive (the connection may be
// dropped meanwhile and made again afterwards) and the user-requested one of "download"
// and "dlmap", which also fetches a missing map from the "cl_dlURL" template.
#include "client/cl_curl.h"

#include <cinttypes>
#include <cstdio>

#include "common/core/keys.h"
#include "common/files/files.h"


// Given to libcurl for the first URL and for redirects alike, so a redirect cannot switch to a
// scheme outside this list.
#define DL_PROTOCOLS "http,https,ftp,ftps"
#define DL_USER_AGENT "DvkVelt-YXr"

downloadState_t download;
// The largest body still accepted: CL_BodyFits refuses only what is above it.
int64_t dlLargestBody = FS_MAX_FILE_SIZE - 1;

namespace {

// A drop error found inside a libcurl callback. Jumping out of libcurl would leave the
// multi handle in the middle of its work, so the callback only aborts the transfer
// and the error is raised once libcurl has returned.
char pendingError[MAX_STRING_CHARS];

// Sets what both kinds of transfer share; the callers add their own callbacks. libcurl copies
// string options, so url and referer may be temporary buffers.
void CL_SetTransferOptions(CURL *easy, const char *url, const char *referer) {
  curl_easy_setopt(easy, CURLOPT_VERBOSE, Cvar_VariableIntegerValue("developer") ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_URL, url);
  curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L);
  curl_easy_setopt(easy, CURLOPT_REFERER, referer);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, DL_USER_AGENT);
  // libcurl leaves the progress meter off by default, and without this 0 neither progress callback
  // would be called.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  // An HTTP status of 400 or above ends the transfer with an error instead of handing the server's
  // error page to the write callback as archive data.
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, DL_PROTOCOLS);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, DL_PROTOCOLS);
}

// Whether bytes more fit a body of which written are stored. A server's stream ends at
// the length it announced and at the largest archive, which an announced length above
// it meets at once: else the disk fills before the checksum can refuse the file. When
// they do not fit, why not.
bool CL_BodyFits(CURL *easy, const char *name, int64_t written, size_t bytes, char *why,
                 int whySize) {
  curl_off_t announced = -1;  // libcurl's -1: no length announced
  // Without a handle, or when the query fails, the length counts as unknown, and only the limit of
  // dlLargestBody applies.
  if (!easy ||
      curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK) {
    announced = -1;
  }
  const int64_t after = written + (int64_t)bytes;
  if (announced > dlLargestBody || after > dlLargestBody) {
    Com_sprintf(why, whySize, "%s is larger than the largest archive of %" PRId64 " bytes",
                name, dlLargestBody);
    return false;
  }
  // With 1000 bytes announced and 900 stored, a block of 100 fits exactly, while one of 200 would
  // reach 1100 and is refused.
  if (announced >= 0 && after > announced) {
    Com_sprintf(why, whySize, "%s runs past its announced size of %" PRId64 " bytes", name,
                (int64_t)announced);
    return false;
  }
  return true;
}

// The size counters and their cvars are 32-bit. A negative length becomes 0, and one above
// 2147483647 is held at that value instead of wrapping to a negative number.
int32_t CL_ClampSize(curl_off_t value) {
  if (value < 0) return 0;
  return value > INT32_MAX ? INT32_MAX : (int32_t)value;
}

// ---------------------------------------------------------------- server-directed

size_t CL_cURL_CallbackWrite(void *data, size_t size, size_t count, void *userdata) {
  (void)userdata;
  const size_t bytes = size * count;
  char why[MAX_STRING_CHARS];
  // Until the first block has opened the file nothing is stored, so the position counts as 0.
  if (!CL_BodyFits((CURL *)clc.downloadCURL, clc.downloadName,
                   clc.download ? FS_FTell(clc.download) : 0, bytes, why, sizeof(why))) {
    Com_sprintf(pendingError, sizeof(pendingError), "CL_cURL_CallbackWrite: %s", why);
    // For a block with data in it, any return other than its byte count makes libcurl end the
    // transfer with a write error. CL_cURL_PerformDownload then finds pendingError set.
    return 0;
  }
  // The file is opened by the first block, not at the start of the transfer: a transfer that fails
  // before any data creates no file, and the signature is tested only where it belongs, at the
  // head of the body.
  if (!clc.download) {
    if (!CL_HasZipSignature(data, bytes > 64 ? 64 : (int)bytes)) {
      Com_sprintf(pendingError, sizeof(pendingError),
                  "CL_cURL_CallbackWrite: invalid pak signature for %s", clc.downloadName);
      return 0;
    }
    clc.download = FS_SV_FOpenFileWrite(clc.downloadTempName);
    if (!clc.download) {
      Com_sprintf(pendingError, sizeof(pendingError),
                  "CL_cURL_CallbackWrite: failed to open %s for writing", clc.downloadTempName);
      return 0;
    }
  }
  // A count that differs from bytes aborts the transfer here too, but pendingError stays empty, so
  // the failure is reported through libcurl's own result code.
  return (size_t)FS_Write(data, (int)bytes, clc.download);
}

int CL_cURL_CallbackProgress(void *userdata, curl_off_t total, curl_off_t now, curl_off_t,
                             curl_off_t) {
  (void)userdata;
  clc.downloadSize = CL_ClampSize(total);
  Cvar_SetIntegerValue("cl_downloadSize", clc.downloadSize);
  clc.downloadCount = CL_ClampSize(now);
  Cvar_SetIntegerValue("cl_downloadCount", clc.downloadCount);
  return 0;
}

// Releases the handles in the order libcurl asks for: the easy handle leaves the multi handle, is
// freed, and the multi handle goes last. Both pointers end up null, so a second call does nothing.
// The download file is not touched; closing it is left to the callers.
void CL_cURL_Cleanup(void) {
  CURL *easy = (CURL *)clc.downloadCURL;
  CURLM *multi = (CURLM *)clc.downloadCURLM;
  if (multi) {
    CURLMcode result = curl_multi_remove_handle(multi, easy);
    if (result != CURLM_OK) {
      Com_DPrintf("ycurl_multi_remove_handle failed: %s\n", curl_multi_strerror(result));
    }
    curl_easy_cleanup(easy);
    result = curl_multi_cleanup(multi);
    if (result != CURLM_OK) {
      Com_Printf("CL_cURL_Cleanup: ycurl_multi_cleanup failed: %s\n",
                 curl_multi_strerror(result));
    }
  } else if (easy) {
    curl_easy_cleanup(easy);
  }
  clc.downloadCURL = nullptr;
  clc.downloadCURLM = nullptr;
}

// ---------------------------------------------------------------- user-requested

void Com_DL_ClearFunctions(void) { memset(&download.func, 0, sizeof(download.func)); }

// Com_DL_Begin fills this table for each transfer and Com_DL_Cleanup zeroes it again, so no
// pointer in it may be called after a cleanup.
void Com_DL_FillFunctions(void) {
  dlFunctions_t &f = download.func;
  f.easy_init = curl_easy_init;
  f.easy_setopt = curl_easy_setopt;
  f.easy_getinfo = curl_easy_getinfo;
  f.easy_escape = curl_easy_escape;
  f.free = curl_free;
  f.easy_cleanup = curl_easy_cleanup;
  f.easy_strerror = curl_easy_strerror;
  f.multi_init = curl_multi_init;
  f.multi_add_handle = curl_multi_add_handle;
  f.multi_remove_handle = curl_multi_remove_handle;
  f.multi_perform = curl_multi_perform;
  f.multi_info_read = curl_multi_info_read;
  f.multi_cleanup = curl_multi_cleanup;
}

}  // namespace

// ---------------------------------------------------------------- server-directed

void CL_cURL_BeginDownload(const char *localName, const char *remoteURL) {
  clc.cURLUsed = 1;
  Com_Printf("URL: %s\n", remoteURL);
  Com_DPrintf("***** CL_cURL_BeginDownload *****\nLocalname: %s\nRemoteURL: %s\n"
              "****************************\n",
              localName, remoteURL);
  // Frees the handles of an earlier transfer before their pointers are overwritten below. An error
  // text left over from that transfer is dropped too, or it would be raised against this one.
  CL_cURL_Cleanup();
  pendingError[0] = 0;
  Y_strncpyz(clc.downloadURL, remoteURL, sizeof(clc.downloadURL));
  // The write callback opens a file only while clc.download is null, so one left from before has
  // to be closed first.
  CL_CloseDownloadFile();
  CL_StartDownloadNames(localName, localName);

  CURL *easy = curl_easy_init();
  if (!easy) {
    Com_Error(ERR_DROP, "CL_cURL_BeginDownload: ycurl_easy_init() failed");
  }
  // Stored at once, so that CL_cURL_Cleanup can free the handle if a later step fails.
  clc.downloadCURL = easy;
  char referer[MAX_STRING_CHARS];
  Com_sprintf(referer, sizeof(referer), "opYX://%s",
              NET_AdrToString(&clc.serverAddress));
  CL_SetTransferOptions(easy, clc.downloadURL, referer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, CL_cURL_CallbackWrite);
  // The callback ignores this pointer and works on clc directly.
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &clc.download);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, CL_cURL_CallbackProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, nullptr);

  CURLM *multi = curl_multi_init();
  if (!multi) {
    // Cleanup has to come before Com_Error, which does not return here.
    CL_cURL_Cleanup();
    Com_Error(ERR_DROP, "CL_cURL_BeginDownload: ycurl_multi_init() failed");
  }
  clc.downloadCURLM = multi;
  const CURLMcode result = curl_multi_add_handle(multi, easy);
  if (result != CURLM_OK) {
    CL_cURL_Cleanup();
    Com_Error(ERR_DROP, "CL_cURL_BeginDownload: ycurl_multi_add_handle() failed: %s",
              curl_multi_strerror(result));
  }

  // Unless the server's flags include DL_NODISCONNECT, the connection is given up while the
  // transfer runs. cURLDisconnected keeps a following archive from sending the command again.
  // Packets can be lost and nothing here waits for a reply, hence three in a row.
  if (!(clc.sv_allowDownload & DL_NODISCONNECT) && !clc.cURLDisconnected) {
    CL_AddReliableCommand("disconnect", true);
    CL_WritePacket();
    CL_WritePacket();
    CL_WritePacket();
    clc.cURLDisconnected = 1;
  }
}

void CL_cURL_PerformDownload(void) {
  CURLM *multi = (CURLM *)clc.downloadCURLM;
  if (!multi) {
    return;
  }
  int running = 0;
  CURLMcode result = curl_multi_perform(multi, &running);
  // This result code asks to be called again at once. The cap of 100 repeats keeps a frame from
  // hanging; if libcurl still wants more, the work goes on in the next frame.
  for (int i = 0; result == CURLM_CALL_MULTI_PERFORM && i < 100; i++) {
    result = curl_multi_perform(multi, &running);
  }
  if (result == CURLM_CALL_MULTI_PERFORM) {
    return;
  }
  // Tested before libcurl's messages, because a callback that aborts also produces a plain write
  // error there, and the stored text says more. It is copied and cleared first, since Com_Error
  // leaves the function and the text must not be raised twice.
  if (pendingError[0]) {
    char text[MAX_STRING_CHARS];
    Y_strncpyz(text, pendingError, sizeof(text));
    pendingError[0] = 0;
    CL_DropDownload();
    Com_Error(ERR_DROP, "%s", text);
  }
  int left = 0;
  CURLMsg *message = curl_multi_info_read(multi, &left);
  // No message means the transfer is still running.
  if (!message) {
    return;
  }
  // Closed before the file is renamed or the download dropped, as some platforms refuse to rename
  // an open file.
  CL_CloseDownloadFile();
  if (message->msg != CURLMSG_DONE || message->data.result != CURLE_OK) {
    long code = 0;
    curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &code);
    char text[MAX_STRING_CHARS];
    // The text is put together before CL_DropDownload because message belongs to the multi handle
    // and is lost with it. Code stays 0 if no response arrived.
    Com_sprintf(text, sizeof(text), "Download Error: %s Code: %ld URL: %s",
                curl_easy_strerror(message->data.result), code, clc.downloadURL);
    CL_DropDownload();
    Com_Error(ERR_DROP, "%s", text);
  }
  // Only a transfer that ended without error gets here, so a partial body is never given the final
  // name.
  FS_SV_Rename(clc.downloadTempName, clc.downloadName);
  clc.downloadRestart = 1;
  CL_BeginDownload();
}

void CL_cURL_Shutdown(void) { CL_cURL_Cleanup(); }

// ---------------------------------------------------------------- user-requested

bool Com_DL_ValidFileName(const char *name) {
  for (const char *c = name; *c; c++) {
    if (*c < 32 || *c > 126 || *c == '/' || *c == ':' || *c == '\\') {
      return false;
    }
  }
  return true;
}

// Rounds down: 1536 gives "1KB". From 1 MB on there is one decimal, 104857 being a tenth of
// 1048576: for 5767168 bytes the shift gives 5 and 55 % 10 gives 5, so "5.5MB".
void Com_DL_SizeText(int64_t bytes, char *out, int outSize) {
  if (bytes < 1024) {
    Com_sprintf(out, outSize, "%iB", (int)bytes);
  } else if (bytes < 1048576) {
    Com_sprintf(out, outSize, "%iKB", (int)(bytes >> 10));
  } else {
    Com_sprintf(out, outSize, "%i.%iMB", (int)(bytes >> 20), (int)((bytes / 104857) % 10));
  }
}

// Stricter than Com_DL_Running: the URL must be set as well, which Com_DL_Begin does only after
// creating the handle and expanding the template.
bool Com_DL_InProgress(void) { return download.easy && download.URL[0]; }

bool Com_DL_Running(void) { return download.easy != nullptr; }

bool CL_MapDownloadInProgress(void) { return Com_DL_InProgress() && download.mapAutoDownload; }

const char *CL_DownloadProgressText(void) { return download.progress; }

// Every end of a user-requested transfer comes through here, whether success, failure or
// cancellation, and so does the start of a new one. It may be called in any state, and it calls
// libcurl directly, so it works even when the function table is empty.
void Com_DL_Cleanup(void) {
  if (download.multi) {
    if (download.easy) curl_multi_remove_handle(download.multi, download.easy);
    curl_multi_cleanup(download.multi);
    download.multi = nullptr;
  }
  if (download.easy) {
    curl_easy_cleanup(download.easy);
    download.easy = nullptr;
  }
  if (download.fHandle) {
    FS_FCloseFile(download.fHandle);
    download.fHandle = 0;
  }
  // These cvars are shared with the server-directed download, so they are reset only if this
  // transfer was the one that set them. The flag must therefore be read before it is cleared
  // below.
  if (download.mapAutoDownload) {
    Cvar_Set("cl_downloadName", "");
    Cvar_Set("cl_downloadSize", "0");
    Cvar_Set("cl_downloadCount", "0");
    Cvar_Set("cl_downloadTime", "0");
  }
  download.URL[0] = 0;
  download.Name[0] = 0;
  download.Size = 0;
  download.Count = 0;
  // A name still present here means an unfinished file; Com_DL_Perform empties it after renaming.
  // The handle was closed above, before the removal.
  if (download.TempName[0]) {
    CL_HomeRootRemove(download.TempName);
    download.TempName[0] = 0;
  }
  download.progress[0] = 0;
  download.headerName = 0;
  download.mapAutoDownload = 0;
  Com_DL_ClearFunctions();
}

// Follows the same steps as CL_cURL_CallbackWrite, but finds its state through userdata and prints
// a failure instead of storing it for a drop. Com_DL_Perform then sees the failed transfer and
// cleans up.
size_t Com_DL_CallbackWrite(void *data, size_t size, size_t count, void *userdata) {
  downloadState_t *dl = (downloadState_t *)userdata;
  const size_t bytes = size * count;
  char why[MAX_STRING_CHARS];
  if (!CL_BodyFits(dl->easy, dl->Name, dl->fHandle ? FS_FTell(dl->fHandle) : 0, bytes, why,
                   sizeof(why))) {
    Com_Printf("^3Com_DL_CallbackWrite(): %s.\n", why);
    return 0;
  }
  if (!dl->fHandle) {
    if (!CL_HasZipSignature(data, bytes > 64 ? 64 : (int)bytes)) {
      Com_Printf("^3Com_DL_CallbackWrite(): invalid pak signature for %s.\n", dl->Name);
      return 0;
    }
    dl->fHandle = FS_SV_FOpenFileWrite(dl->TempName);
    if (!dl->fHandle) {
      return 0;
    }
  }
  return (size_t)FS_Write(data, (int)bytes, dl->fHandle);
}

// Called by libcurl for each header line, and installed only when the URL template contained "%1".
// It lets the server name the archive through Content-Disposition. Returning bytes accepts the
// line; 0 aborts the transfer.
size_t Com_DL_HeaderCallback(char *line, size_t size, size_t count, void *userdata) {
  downloadState_t *dl = (downloadState_t *)userdata;
  const size_t bytes = size * count;
  if (bytes > 1023) {
    Com_Printf("^1Com_DL_HeaderCallback: header is too large.");
    return 0;
  }
  char header[1024];
  // libcurl does not terminate the line with a zero, so it is copied and terminated here. The
  // limit of 1023 above leaves room for that byte.
  memcpy(header, line, bytes);
  header[bytes] = 0;
  const char *disposition = Y_stristr(header, "content-disposition:");
  if (!disposition) return bytes;
  // The form "filename*=" does not match, so a line with only that one leaves the requested name
  // in place.
  const char *file = Y_stristr(disposition, "filename=");
  if (!file) return bytes;
  file += strlen("filename=");

  char name[260];
  int length = 0;
  char quote = 0;
  // A quoted name ends at the same kind of quote, so filename="abc.pk3"; size=5 gives abc.pk3. An
  // unquoted one runs to the end of the line.
  if (*file == '"' || *file == '\'') quote = *file++;
  while (file[length] && file[length] != '\r' && file[length] != '\n' &&
         (!quote || file[length] != quote) && length < (int)sizeof(name) - 1) {
    name[length] = file[length];
    length++;
  }
  name[length] = 0;
  // More than four characters are needed, so a bare ".pk3" is refused rather than stripped to an
  // empty name.
  if (length > 4 && Com_CompareExtension(name, ".pk3") && Com_DL_ValidFileName(name)) {
    name[length - 4] = 0;
    // Changes only the final name. The temporary file keeps the one built from the request, so it
    // does not matter whether it is already open.
    Y_strncpyz(dl->Name, name, sizeof(dl->Name));
    return bytes;
  }
  Com_Printf("^1Com_DL_HeaderCallback: bad file name '%s'\n", name);
  return 0;
}

int Com_DL_ProgressCallback(void *userdata, curl_off_t total, curl_off_t now, curl_off_t,
                            curl_off_t) {
  downloadState_t *dl = (downloadState_t *)userdata;
  dl->Size = CL_ClampSize(total);
  dl->Count = CL_ClampSize(now);
  if (dl->mapAutoDownload && cls.state == CONN_CONNECTED) {
    if (Key_IsDown(K_ESCAPE)) {
      Com_Printf("%s: aborted\n", dl->Name);
      // A nonzero return makes libcurl abort. Com_DL_Perform handles that as a failed download: it
      // removes the temporary file and, if still connected, drops the connection.
      return 1;
    }
    Cvar_SetIntegerValue("cl_downloadSize", dl->Size);
    Cvar_SetIntegerValue("cl_downloadCount", dl->Count);
  }
  char done[32];
  Com_DL_SizeText(now, done, sizeof(done));
  // The total is 0 while the length is unknown, which would divide by zero, so the text then shows
  // only the amount received. With 5 MB of 20 MB it reads 25%.
  if (total > 0) {
    // 64 bits: the product passes 32 bits from 21 MB on
    const int percent = (int)((int64_t)now * 100 / (int64_t)total);
    Com_sprintf(dl->progress, sizeof(dl->progress), " downloading %s: %s (%i%%)", dl->Name, done,
                percent);
  } else {
    Com_sprintf(dl->progress, sizeof(dl->progress), " downloading %s: %s", dl->Name, done);
  }
  curl_off_t speed = 0;
  if (dl->easy && curl_easy_getinfo(dl->easy, CURLINFO_SPEED_DOWNLOAD_T, &speed) == CURLE_OK &&
      speed > 0) {
    char rate[32];
    Com_DL_SizeText(speed, rate, sizeof(rate));
    char text[40];
    Com_sprintf(text, sizeof(text), " %s/s", rate);
    Y_strcat(dl->progress, sizeof(dl->progress), text);
  }
  return 0;
}

// Prepares the transfer and returns true once it is queued; the data moves only in Com_DL_Perform.
// Every failure after the first test goes through Com_DL_Cleanup, so no half-built state remains.
bool Com_DL_Begin(const char *localName, const char *remoteURL, bool mapAutoDownload) {
  if (download.easy && download.URL[0]) {
    Com_Printf("^3 already downloading %s\n", download.Name);
    return false;
  }
  // Must precede Com_DL_FillFunctions, since cleanup zeroes the table.
  Com_DL_Cleanup();
  Com_DL_FillFunctions();
  const dlFunctions_t &f = download.func;

  download.easy = f.easy_init();
  if (!download.easy) {
    Com_Printf("^1Com_DL_Begin: easy_init() failed\n");
    Com_DL_Cleanup();
    return false;
  }
  // A length of 0 tells libcurl to measure the string itself. The result is libcurl's memory and
  // is released with its own free below.
  char *escaped = f.easy_escape(download.easy, localName, 0);
  if (!escaped) {
    Com_Printf("^1Com_DL_Begin: easy_escape() failed\n");
    Com_DL_Cleanup();
    return false;
  }

  // every "%1" of the template becomes the escaped name
  char templ[260];
  Y_strncpyz(templ, remoteURL, sizeof(templ));
  char url[260];
  int out = 0;
  bool replaced = false;
  // For the name "my map", "maps/%1.pk3" becomes "maps/my%20map.pk3". Both loops stop at 259
  // characters, so a URL that is too long is cut off, not written past the buffer.
  for (const char *s = templ; *s && out < (int)sizeof(url) - 1;) {
    if (s[0] == '%' && s[1] == '1') {
      for (const char *e = escaped; *e && out < (int)sizeof(url) - 1; e++) url[out++] = *e;
      s += 2;
      replaced = true;
    } else {
      url[out++] = *s++;
    }
  }
  url[out] = 0;
  // Without a "%1" the template is a folder: the name is appended, with a slash between unless one
  // is already there.
  if (!replaced) {
    if (out == 0 || url[out - 1] != '/') Y_strcat(url, sizeof(url), "/");
    Y_strcat(url, sizeof(url), escaped);
  }
  // Decides below whether the header callback is installed, that is, whether the server may rename
  // the archive.
  download.headerName = replaced ? 1 : 0;
  f.free(escaped);
  Y_strncpyz(download.URL, url, sizeof(download.URL));
  Com_Printf("URL: %s\n", download.URL);

  const char *game = Cvar_VariableIntegerValue("cl_dlDirectory") ? FS_GetBaseGameDir()
                                                                   : FS_GetCurrentGameDir();
  CL_DownloadFolder(Com_SkipPath(game), download.gameDir, sizeof(download.gameDir));

  Y_strncpyz(download.Name, Com_SkipPath(localName), sizeof(download.Name));
  // The name is kept without its extension, because the temporary and final names each add their
  // own ending.
  if (Com_CompareExtension(download.Name, ".pk3")) {
    download.Name[strlen(download.Name) - 4] = 0;
  }
  if (!download.Name[0]) {
    Com_Printf("^3 empty filename after extension strip.\n");
    Com_DL_Cleanup();
    return false;
  }
  // The engine's own 15-bit generator, twice, makes the name's 32-bit part.
  const unsigned random = (unsigned)(rand() & 0x7FFF) | ((unsigned)(rand() & 0x7FFF) << 16);
  // With the name "abc" and the random value 0x122bcd, the file part is "abc.00122bcd.tmp".
  Com_sprintf(download.TempName, sizeof(download.TempName), "%s/%s.%08x.tmp", download.gameDir,
              download.Name, random);

  CURL *easy = download.easy;
  CL_SetTransferOptions(easy, download.URL, download.URL);
  f.easy_setopt(easy, CURLOPT_WRITEFUNCTION, Com_DL_CallbackWrite);
  // The callbacks run long after this function has returned, so they are given the global state,
  // not a local.
  f.easy_setopt(easy, CURLOPT_WRITEDATA, &download);
  if (download.headerName) {
    f.easy_setopt(easy, CURLOPT_HEADERFUNCTION, Com_DL_HeaderCallback);
    f.easy_setopt(easy, CURLOPT_HEADERDATA, &download);
  }
  f.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, Com_DL_ProgressCallback);
  f.easy_setopt(easy, CURLOPT_XFERINFODATA, &download);

  download.multi = f.multi_init();
  if (!download.multi) {
    Com_Printf("^1Com_DL_Begin: multi_init() failed\n");
    Com_DL_Cleanup();
    return false;
  }
  if (f.multi_add_handle(download.multi, easy) != CURLM_OK) {
    Com_Printf("^1Com_DL_Begin: multi_add_handle() failed\n");
    Com_DL_Cleanup();
    return false;
  }
  // Set only after the last step that can fail, so the cleanups above leave the shared cvars
  // alone.
  download.mapAutoDownload = mapAutoDownload ? 1 : 0;
  if (mapAutoDownload) {
    Cvar_Set("cl_downloadName", download.Name);
    Cvar_Set("cl_downloadSize", "0");
    Cvar_Set("cl_downloadCount", "0");
    Cvar_SetIntegerValue("cl_downloadTime", cls.realtime);
  }
  return true;
}

void Com_DL_Perform(void) {
  if (!download.multi) {
    return;
  }
  const dlFunctions_t &f = download.func;
  int running = 0;
  CURLMcode result = f.multi_perform(download.multi, &running);
  // Repeats up to 128 times within the frame, then leaves the rest to the next one.
  for (int i = 0; result == CURLM_CALL_MULTI_PERFORM && i < 128; i++) {
    result = f.multi_perform(download.multi, &running);
  }
  if (result == CURLM_CALL_MULTI_PERFORM) {
    return;
  }
  int left = 0;
  CURLMsg *message = f.multi_info_read(download.multi, &left);
  if (!message) {
    return;
  }
  if (download.fHandle) {
    FS_FCloseFile(download.fHandle);
    download.fHandle = 0;
  }
  // Saved here because Com_DL_Cleanup clears the flag on both paths below, before it is needed.
  const bool mapAuto = download.mapAutoDownload != 0;
  if (message->msg != CURLMSG_DONE || message->data.result != CURLE_OK) {
    long code = 0;
    f.easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &code);
    // Printed before the cleanup, which frees the handle that owns message and empties the table f
    // refers to.
    Com_Printf("^1Download Error: %s Code: %ld\n", f.easy_strerror(message->data.result), code);
    Com_DL_Cleanup();  // removes the temporary file
    // A connection that was waiting for this map cannot go on without it; for other downloads the
    // printed line is enough.
    if (mapAuto && cls.state == CONN_CONNECTED) {
      Com_Error(ERR_DROP, "%s\n", "download error");
    }
    return;
  }

  char name[sizeof(download.TempName)];
  Com_sprintf(name, sizeof(name), "%s/%s.pk3", download.gameDir, download.Name);
  if (FS_SV_FileExists(name)) {
    // the existing archive keeps its name; this one carries the other's checksum
    int checksum = -1;
    char ospath[1024];
    const char *roots[2] = {FS_GetHomePath(), Cvar_VariableString("fs_basepath")};
    // Looks in the home path first and in the base path only if that gave no checksum. If neither
    // does, the -1 is printed as ffffffff.
    for (const char *root : roots) {
      if (checksum == -1 && FS_BuildOSPathChecked(ospath, sizeof(ospath), root, name, nullptr)) {
        checksum = FS_PakFileChecksum(ospath);
      }
    }
    Com_sprintf(name, sizeof(name), "%s/%s.%08x.pk3", download.gameDir, download.Name,
                (unsigned)checksum);
    // Clears away an earlier file of the same name, so the rename below does not meet an existing
    // target.
    CL_HomeRootRemove(name);
  }
  FS_SV_Rename(download.TempName, name);
  // Emptied so that the cleanup has no temporary file to remove.
  download.TempName[0] = 0;
  Com_DL_Cleanup();
  // Has to follow the rename, so that the file system finds the new archive when it restarts. The
  // message after it uses the local name, since the cleanup has emptied download.Name.
  FS_Restart_f();
  Com_Printf("^2%s downloaded\n", name);
  if (mapAuto) {
    // On a live connection the server is told that the download is done. During demo playback the
    // video restart is queued instead, with a flag set for the cgame to be restarted after it.
    if (cls.state == CONN_CONNECTED && !clc.demoplaying) {
      CL_AddReliableCommand("donedl", false);
    } else if (clc.demoplaying) {
      cls.restartCGameAfterVidRestart = 1;
      Cbuf_AddText("vid_restart\n");
    }
  }
}

// Reduces the argument to a plain file name before it reaches the URL or a path. The result says
// whether a transfer was started, not whether it succeeded.
bool CL_DownloadByURL(const char *command, const char *name, bool mapAutoDownload) {
  while (*name == '/' || *name == '\\') name++;
  const char *file = Com_SkipPath(name);
  if (!Com_DL_ValidFileName(file)) {
    Com_Printf("^3invalid file name: '%s'.\n", file);
    return false;
  }
  // Only "dlmap" looks for the map first: "abc.pk3" is reduced to "abc" and searched as
  // "maps/abc.bsp". Other commands go straight to the transfer, even if the archive is already
  // there.
  if (!Y_stricmp(command, "dlmap")) {
    char map[256];
    Y_strncpyz(map, file, sizeof(map));
    if (Com_CompareExtension(map, ".pk3")) map[strlen(map) - 4] = 0;
    if (!map[0]) {
      Com_Printf("^3invalid file name: '%s'.\n", file);
      return false;
    }
    char path[MAX_YPATH];
    Com_sprintf(path, sizeof(path), "maps/%s.bsp", map);
    char pak[MAX_YPATH];
    if (FS_FindPakOfFile(path, nullptr, pak, sizeof(pak))) {
      Com_Printf("^3 map %s already exists in %s.pk3\n", map, pak);
      return false;
    }
  }
  // The name is passed on as typed, so an extension given by the user also ends up in the URL.
  return Com_DL_Begin(file, Cvar_VariableString("cl_dlURL"), mapAutoDownload);
}

void CL_Download_f(void) {
  if (Cmd_Argc() < 2 || !*Cmd_Argv(1)) {
    Com_Printf("usage: %s <mapname>\n", Cmd_Argv(0));
    return;
  }
  // A single "-" cancels the running transfer and removes its temporary file; with none running it
  // does no harm.
  if (!strcmp(Cmd_Argv(1), "-")) {
    Com_DL_Cleanup();
    return;
  }
  if (!Cvar_VariableString("cl_dlURL")[0]) {
    Com_Printf("^3cl_dlURL cvar is not set\n");
    return;
  }
  // The command's own name goes along, since it decides whether the map search is made. With
  // false, a failure is only printed and does not drop the connection.
  CL_DownloadByURL(Cmd_Argv(0), Cmd_Argv(1), false);
}
