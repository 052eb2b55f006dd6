#pragma once

/* The open-file request that Setup hands to the optional outside library
   gsgetfile.so, as plain C so that a library written in C or anything else that
   speaks the C ABI can take it. The library exports

     int gsGetOpenFileName(struct GsOpenFileName* request);

   which shows a file chooser however it likes, writes the chosen path into
   request->file (NUL-terminated, at most request->maxFile bytes with the NUL)
   and returns nonzero; it returns 0 when the user chose nothing. It is called on
   Setup's user-interface thread and may block until the user has chosen. Every
   text is UTF-8. The record and its texts belong to Setup and are valid only
   during the call. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Flags, with the values of the Windows open-file request they come from. */
#define GS_OFN_HIDEREADONLY 0x00000004u  /* no read-only check box */
#define GS_OFN_FILEMUSTEXIST 0x00001000u /* only an existing file may be chosen */
#define GS_OFN_EXPLORER 0x00080000u      /* the modern chooser */

/* Room for a path of 260 characters of up to 4 UTF-8 bytes each. */
#define GS_OPEN_FILE_NAME_BYTES 1040u

struct GsOpenFileName {
  uint32_t structSize;    /* sizeof(struct GsOpenFileName): lets a library check the layout */
  uint64_t owner;         /* the Setup window's handle, for a chooser that wants an owner */
  const char* filter;     /* pairs of texts, name then pattern, each ended by NUL; an empty
                             text ends the list: "GIF File (*.gif)\0*.gif\0All Files (*.*)\0*.*\0\0" */
  uint32_t filterIndex;   /* the selected pair, counted from 1 */
  char* file;             /* in: where to start (may name no existing file); out: the chosen path */
  uint32_t maxFile;       /* bytes that file holds, its NUL included */
  const char* initialDir; /* NULL: start from file */
  const char* title;      /* the chooser's title, "Open" */
  uint32_t flags;         /* GS_OFN_* */
  const char* defaultExt; /* added to a typed name without one, without the dot: "gif" */
};

typedef int (*GsGetOpenFileNameFunction)(struct GsOpenFileName* request);

#ifdef __cplusplus
}
#endif
