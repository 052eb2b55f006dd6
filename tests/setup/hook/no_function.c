/* A library named gsgetfile.so that lacks gsGetOpenFileName. */
int gsSomethingElse(void) {
  return 1;
}
