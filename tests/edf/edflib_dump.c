/* Reads an EDF or EDF+ file with EDFlib, an independent reader, and prints
 * what it found as lines of text that the tests compare: the header, each
 * signal's fields and every digital sample, and every annotation. Exits 1
 * when EDFlib refuses the file, with its error code on stderr. */
#include <edflib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: edflib_dump FILE.edf\n");
    return 2;
  }
  struct edf_hdr_struct *header = calloc(1, sizeof *header);
  if (!header) return 2;
  if (edfopen_file_readonly(argv[1], header, EDFLIB_READ_ALL_ANNOTATIONS) < 0) {
    fprintf(stderr, "edflib_dump: EDFlib refuses %s: filetype %d\n", argv[1], header->filetype);
    return 1;
  }
  const int handle = header->handle;
  printf("filetype %d\n", header->filetype);
  printf("start %04d-%02d-%02d %02d:%02d:%02d %lld\n", header->startdate_year, header->startdate_month,
         header->startdate_day, header->starttime_hour, header->starttime_minute, header->starttime_second,
         header->starttime_subsecond);
  printf("patient %s\n",
         header->filetype == EDFLIB_FILETYPE_EDFPLUS ? header->patient_name : header->patient);
  printf("records %lld of %lld\n", header->datarecords_in_file, header->datarecord_duration);
  printf("signals %d\n", header->edfsignals);
  for (int s = 0; s < header->edfsignals; ++s) {
    const struct edf_param_struct *p = &header->signalparam[s];
    printf(
        "signal %d label '%s' unit '%s' physical %.17g %.17g digital %d %d per_record %d prefilter '%s' "
        "transducer '%s'\n",
        s, p->label, p->physdimension, p->phys_min, p->phys_max, p->dig_min, p->dig_max, p->smp_in_datarecord,
        p->prefilter, p->transducer);
    int *samples = malloc(sizeof *samples * (size_t)(p->smp_in_file > 0 ? p->smp_in_file : 1));
    if (!samples) return 2;
    if (edfread_digital_samples(handle, s, (int)p->smp_in_file, samples) != p->smp_in_file) {
      fprintf(stderr, "edflib_dump: signal %d cannot be read\n", s);
      return 1;
    }
    printf("samples %d", s);
    for (long long i = 0; i < p->smp_in_file; ++i) printf(" %d", samples[i]);
    printf("\n");
    free(samples);
  }
  for (long long i = 0; i < header->annotations_in_file; ++i) {
    struct edf_annotation_struct annotation;
    if (edf_get_annotation(handle, (int)i, &annotation) != 0) return 1;
    printf("annotation %lld %s '%s'\n", annotation.onset, annotation.duration, annotation.annotation);
  }
  edfclose_file(handle);
  free(header);
  return 0;
}
