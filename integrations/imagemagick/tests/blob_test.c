/* A CUT file read through the coder, then asked of ImageMagick as a blob (ImageToBlob, which writes
 * through a temporary file of its own and reads back that one file) is
 * refused with a reason, and nothing is left in the temporary folder, where
 * the PAL would have stayed.
 * usage: blob_test PICTURE TEMPORARY_FOLDER (with the coder on
 * MAGICK_CODER_MODULE_PATH, its coder.xml on MAGICK_CONFIGURE_PATH and
 * MAGICK_TEMPORARY_PATH the folder) */
#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <magick/MagickCore.h>

int
main (int argc, char **argv)
{
  ExceptionInfo *exception;
  ImageInfo *info;
  Image *image;
  size_t length = 0;
  void *blob;
  DIR *dir;
  struct dirent *entry;
  int failures = 0;

  if (argc != 3)
    return 2;
  MagickCoreGenesis (*argv, MagickTrue);
  exception = AcquireExceptionInfo ();
  info = CloneImageInfo (NULL);
  (void) CopyMagickString (info->filename, argv[1], MaxTextExtent);
  image = ReadImage (info, exception);
  if (!image)
    {
      printf ("FAIL: cannot read %s\n", argv[1]);
      return 1;
    }
  (void) CopyMagickString (info->magick, "CUT", MaxTextExtent);
  blob = ImageToBlob (info, image, &length, exception);
  if (blob || exception->severity < ErrorException || !exception->reason ||
      !strstr (exception->reason, "cannot go to a blob"))
    {
      printf ("FAIL: a blob was not refused (%zu bytes, %s)\n", length,
              exception->reason ? exception->reason : "no reason");
      failures++;
    }
  dir = opendir (argv[2]);
  while (dir && (entry = readdir (dir)))
    if (strcmp (entry->d_name, ".") && strcmp (entry->d_name, ".."))
      {
        printf ("FAIL: left in the temporary folder: %s\n", entry->d_name);
        failures++;
      }
  if (dir)
    closedir (dir);
  if (!failures)
    printf ("a CUT blob is refused, nothing left behind\n");
  return failures != 0;
}
