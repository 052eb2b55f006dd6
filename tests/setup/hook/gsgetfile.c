/* A stand-in for the outside open-file library: it writes down the request it
   was given, for the test to read back through gsFakeLastRequest, and answers
   as gsFakeAnswer told it. */

#include <stdio.h>
#include <string.h>

#include "setup/gs_open_file_name.h"

enum { ANSWER_CANCEL = 0, ANSWER_TEXT = 1, ANSWER_FILL_BUFFER = 2 };

static char lastRequest[4096];
static char answerText[2048];
static int answerMode = ANSWER_CANCEL;
static int calls = 0;

void gsFakeAnswer(int mode, const char* text) {
  answerMode = mode;
  snprintf(answerText, sizeof answerText, "%s", text != NULL ? text : "");
  calls = 0;
  lastRequest[0] = '\0';
}

const char* gsFakeLastRequest(void) {
  return lastRequest;
}
int gsFakeCalls(void) {
  return calls;
}

int gsGetOpenFileName(struct GsOpenFileName* request) {
  ++calls;
  /* The filter list as "name|pattern|name|pattern|": its NULs made visible. */
  char filters[512] = "";
  for (const char* p = request->filter; p != NULL && *p != '\0'; p += strlen(p) + 1) {
    strncat(filters, p, sizeof filters - strlen(filters) - 2);
    strcat(filters, "|");
  }
  snprintf(lastRequest, sizeof lastRequest,
           "size=%u owner=%llu filters=%s index=%u file=%s maxFile=%u dir=%s title=%s "
           "flags=0x%x ext=%s",
           request->structSize, (unsigned long long)request->owner, filters, request->filterIndex,
           request->file, request->maxFile,
           request->initialDir != NULL ? request->initialDir : "(null)", request->title,
           request->flags, request->defaultExt);
  switch (answerMode) {
    case ANSWER_TEXT:
      snprintf(request->file, request->maxFile, "%s", answerText);
      return 1;
    case ANSWER_FILL_BUFFER: /* every byte used, no terminator */
      memset(request->file, 'a', request->maxFile);
      return 1;
    default:
      return 0;
  }
}
