/* A Windows program that only returns: started under Wine the way conncheck.exe is, it measures
   what Wine's own start and end cost, to be set apart from the checker's figures. */
int main(void) {
  return 0;
}
