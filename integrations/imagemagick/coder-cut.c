/* cutfilter's CUT coder for ImageMagick 6: reads and writes CUT images with
 * their PAL files by running cutconv, so that ImageMagick holds no CUT code.
 *
 * ImageMagick finds it through coder.xml, which names this module
 * ("CUTFILTER") as the one for the CUT format in place of its own reader.
 *   Write: each frame goes to the name ImageMagick's own single-image
 *          formats give it (%d of the output name, else NAME-SCENE.cut for
 *          a list of several), as a palette PNG in a temporary file, then
 *          cutconv encode -q -f -o ./NAME.cut -- TEMP
 *          run in the output's folder, which publishes NAME.cut and NAME.PAL
 *          together there (same folder, so a move never crosses file
 *          systems), with the mode of a new file under the umask. The
 *          output is never opened here: a symbolic link is written through
 *          (at the file it names), a file of several hard links is refused.
 *   Read:  cutconv decode to a temporary PNG, then ImageMagick's PNG reader.
 * Every cutconv failure is an ImageMagick error carrying cutconv's words,
 * so convert and mogrify exit non-zero; its warnings are warnings.
 * cutconv is $CUTCONV when set, else CUTCONV_DEFAULT_PATH, else the first
 * cutconv on PATH. Nothing is left in the temporary folder.
 */

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <magick/MagickCore.h>

#ifndef CUTCONV_DEFAULT_PATH
#define CUTCONV_DEFAULT_PATH "/usr/bin/cutconv"
#endif

/* The picture handed to cutconv encode. ImageMagick reduces a picture of
 * more than 256 colours to a palette as its GIF writer does (PNG8). A
 * full-colour form (PNG24, reduced by cutconv itself) is chosen here and
 * nowhere else. */
#define CUT_ENCODE_INPUT_FORMAT "PNG8"
/* Extra options of cutconv encode that go with that choice (NULL-ended). */
static const char *const cut_encode_options[] = { NULL };

/* cutconv's words are short; more than this is cut. */
#define CUT_MESSAGE_LIMIT 65536

/* The cutconv to run. */
static const char *
cutconv_program (void)
{
  const char *env = getenv ("CUTCONV");

  if (env && *env)
    {
      /* It runs in the output's folder: a relative name is made absolute. */
      static __thread char absolute[PATH_MAX];

      if (*env != '/' && strchr (env, '/') && realpath (env, absolute))
        return absolute;
      return env;
    }
  if (access (CUTCONV_DEFAULT_PATH, X_OK) == 0)
    return CUTCONV_DEFAULT_PATH;
  return "cutconv";
}

/* Runs cutconv with ARGV (argv[0] is replaced by the program) in folder DIR,
 * standard input and output on /dev/null, standard error collected into
 * *WORDS (NUL-terminated, to be freed). Returns its exit status, or -1 when
 * it could not run or was stopped by a signal (said in *WORDS). */
static int
run_cutconv (const char *dir, const char **argv, char **words)
{
  const char *program = cutconv_program ();
  int pipe_fds[2];
  size_t used = 0, size = 4096;
  char *text = malloc (size);
  pid_t pid;
  int status = 0;

  *words = text;
  if (!text)
    return -1;
  text[0] = '\0';
  argv[0] = program;
  if (pipe (pipe_fds) != 0)
    {
      snprintf (text, size, "cannot run cutconv: %s", strerror (errno));
      return -1;
    }
  (void) fcntl (pipe_fds[0], F_SETFD, FD_CLOEXEC);
  pid = fork ();
  if (pid < 0)
    {
      snprintf (text, size, "cannot run cutconv: %s", strerror (errno));
      close (pipe_fds[0]);
      close (pipe_fds[1]);
      return -1;
    }
  if (pid == 0)
    {
      /* Only async-signal-safe calls from here to exec: the host may have
       * threads. */
      int null_fd = open ("/dev/null", O_RDWR);
      static const char cannot_chdir[] = "cannot enter the output's folder\n";
      static const char cannot_run[] = "cannot run cutconv (install the cutfilter package, or name it in CUTCONV)\n";

      if (null_fd >= 0)
        {
          dup2 (null_fd, 0);
          dup2 (null_fd, 1);
        }
      dup2 (pipe_fds[1], 2);
      if (chdir (dir) != 0)
        {
          (void) !write (2, cannot_chdir, sizeof cannot_chdir - 1);
          _exit (126);
        }
      if (strchr (program, '/'))
        execv (program, (char *const *) argv);
      else
        execvp (program, (char *const *) argv);
      (void) !write (2, cannot_run, sizeof cannot_run - 1);
      _exit (127);
    }
  close (pipe_fds[1]);
  for (;;)
    {
      ssize_t n;

      if (used + 1 >= size && size < CUT_MESSAGE_LIMIT)
        {
          char *bigger = realloc (text, size * 2);

          if (bigger)
            {
              text = bigger;
              *words = text;
              size *= 2;
            }
        }
      if (used + 1 >= size)
        {
          char sink[512];

          n = read (pipe_fds[0], sink, sizeof sink);
        }
      else
        {
          n = read (pipe_fds[0], text + used, size - used - 1);
          if (n > 0)
            used += (size_t) n;
        }
      if (n == 0)
        break;
      if (n < 0 && errno != EINTR)
        break;
    }
  text[used] = '\0';
  close (pipe_fds[0]);
  while (waitpid (pid, &status, 0) < 0)
    if (errno != EINTR)
      {
        snprintf (text, size, "cutconv: lost its exit status: %s", strerror (errno));
        return -1;
      }
  /* Without a trailing newline. */
  while (used > 0 && (text[used - 1] == '\n' || text[used - 1] == '\r'))
    text[--used] = '\0';
  if (WIFEXITED (status))
    return WEXITSTATUS (status);
  snprintf (text + used, size - used, "%scutconv was stopped by signal %d",
            used ? "; " : "", WIFSIGNALED (status) ? WTERMSIG (status) : 0);
  return -1;
}

/* Splits PATH into its folder (DIR, "." when it has none) and a name that
 * cutconv takes as a file in that folder (NAME, "./BASE"). */
static MagickBooleanType
split_path (const char *path, char *dir, size_t dir_size, char *name, size_t name_size)
{
  const char *slash = strrchr (path, '/');
  const char *base = slash ? slash + 1 : path;
  int n;

  if (!*base)
    return MagickFalse;
  if (!slash)
    n = snprintf (dir, dir_size, ".");
  else if (slash == path)
    n = snprintf (dir, dir_size, "/");
  else
    n = snprintf (dir, dir_size, "%.*s", (int) (slash - path), path);
  if (n < 0 || (size_t) n >= dir_size)
    return MagickFalse;
  n = snprintf (name, name_size, "./%s", base);
  return n >= 0 && (size_t) n < name_size;
}

/* Replaces every occurrence of FROM in TEXT by TO (a new string). */
static char *
replace_all (const char *text, const char *from, const char *to)
{
  size_t from_len = strlen (from), to_len = strlen (to), count = 0, size;
  const char *p;
  char *out, *q;

  if (!from_len)
    return strdup (text);
  for (p = text; (p = strstr (p, from)); p += from_len)
    count++;
  size = strlen (text) + count * to_len + 1;
  out = malloc (size);
  if (!out)
    return NULL;
  for (q = out, p = text;;)
    {
      const char *hit = strstr (p, from);
      size_t keep = hit ? (size_t) (hit - p) : strlen (p);

      memcpy (q, p, keep);
      q += keep;
      if (!hit)
        break;
      memcpy (q, to, to_len);
      q += to_len;
      p = hit + from_len;
    }
  *q = '\0';
  return out;
}

/* Reports cutconv's words (naming SHOWN instead of TEMP) as an error or a
 * warning about FILE. */
static void
report (ExceptionInfo *exception, ExceptionType severity, const char *words,
        const char *temp, const char *shown, const char *file)
{
  char *text = temp ? replace_all (words, temp, shown) : NULL;

  (void) ThrowMagickException (exception, GetMagickModule (), severity,
                               text ? text : words, "`%s'", file);
  free (text);
}

/* The file this frame is written to, as ImageMagick's own formats of one
 * picture name it: the output name with %d (and the like) filled in with
 * the scene, or NAME-SCENE.EXT when a list of several has no such field. */
static void
frame_filename (const ImageInfo *image_info, Image *image, char *filename)
{
  (void) InterpretImageFilename (image_info, image, image->filename,
                                 (int) image->scene, filename);
  if (strcmp (filename, image->filename) == 0 &&
      (GetPreviousImageInList (image) || GetNextImageInList (image)))
    {
      char root[MaxTextExtent], extension[MaxTextExtent];

      GetPathComponent (image->filename, RootPath, root);
      GetPathComponent (image->filename, ExtensionPath, extension);
      (void) FormatLocaleString (filename, MaxTextExtent, "%s-%.20g%s%s", root,
                                 (double) image->scene, *extension ? "." : "", extension);
    }
}

/* Whether PATH is one of ImageMagick's own temporary files: magick- and 32
 * letters, digits, - or _, without an extension. */
static MagickBooleanType
is_magick_temporary (const char *path)
{
  const char *slash = strrchr (path, '/');
  const char *base = slash ? slash + 1 : path;
  size_t i;

  if (strncmp (base, "magick-", 7) != 0 || strlen (base) != 7 + 32)
    return MagickFalse;
  for (i = 7; base[i]; i++)
    if (!(isalnum ((unsigned char) base[i]) || base[i] == '-' || base[i] == '_'))
      return MagickFalse;
  return MagickTrue;
}

/* Where the frame named FILENAME is written: FILENAME itself, or the file a
 * symbolic link there names. Fails, with the reason in EXCEPTION, for a link
 * that names nothing and for a file of several hard links (writing would
 * part it from its other names or change them all). */
static MagickBooleanType
output_target (const char *filename, char *target, ExceptionInfo *exception)
{
  struct stat st;

  if (lstat (filename, &st) != 0)
    {
      (void) CopyMagickString (target, filename, MaxTextExtent);
      return MagickTrue;
    }
  if (S_ISLNK (st.st_mode))
    {
      char resolved[PATH_MAX];

      if (!realpath (filename, resolved))
        {
          (void) ThrowMagickException (exception, GetMagickModule (), FileOpenError,
                                       "not written: a symbolic link to a file that cannot be reached",
                                       "`%s' (%s)", filename, strerror (errno));
          return MagickFalse;
        }
      if (strlen (resolved) >= MaxTextExtent)
        {
          (void) ThrowMagickException (exception, GetMagickModule (), FileOpenError,
                                       "not written: the file this link names has too long a name",
                                       "`%s'", filename);
          return MagickFalse;
        }
      (void) CopyMagickString (target, resolved, MaxTextExtent);
      if (stat (target, &st) != 0)
        return MagickTrue;
    }
  else
    (void) CopyMagickString (target, filename, MaxTextExtent);
  if (S_ISREG (st.st_mode) && st.st_nlink > 1)
    {
      (void) ThrowMagickException (exception, GetMagickModule (), FileOpenError,
                                   "not written: the file has other hard links, whose names would keep the "
                                   "old picture while this one got the new; remove them or write to another name",
                                   "`%s'", target);
      return MagickFalse;
    }
  return MagickTrue;
}

/* Writes IMAGE (one frame) as a palette PNG to a new temporary file, whose
 * name is left in TEMP. */
static MagickBooleanType
write_temporary_png (const ImageInfo *image_info, Image *image, char *temp,
                     ExceptionInfo *exception)
{
  ImageInfo *png_info;
  Image *frame;
  MagickBooleanType status;

  if (AcquireUniqueFilename (temp) == MagickFalse)
    {
      (void) ThrowMagickException (exception, GetMagickModule (), FileOpenError,
                                   "cannot make a temporary file", "`%s'", temp);
      return MagickFalse;
    }
  frame = CloneImage (image, 0, 0, MagickTrue, exception);
  if (!frame)
    return MagickFalse;
  frame->previous = frame->next = NULL;
  png_info = CloneImageInfo (image_info);
  /* To the temporary file, never to a blob or stream of the caller's. */
  SetImageInfoBlob (png_info, NULL, 0);
  SetImageInfoFile (png_info, NULL);
  png_info->adjoin = MagickTrue;
  (void) FormatLocaleString (frame->filename, MaxTextExtent, "%s:%s", CUT_ENCODE_INPUT_FORMAT, temp);
  (void) CopyMagickString (png_info->filename, frame->filename, MaxTextExtent);
  (void) CopyMagickString (png_info->magick, CUT_ENCODE_INPUT_FORMAT, MaxTextExtent);
  status = WriteImage (png_info, frame);
  if (status == MagickFalse)
    InheritException (exception, &frame->exception);
  png_info = DestroyImageInfo (png_info);
  frame = DestroyImage (frame);
  return status;
}

static MagickBooleanType
WriteCUTImage (const ImageInfo *image_info, Image *image)
{
  ExceptionInfo *exception = &image->exception;
  char filename[MaxTextExtent], target[MaxTextExtent], temp[MaxTextExtent];
  char dir[MaxTextExtent], name[MaxTextExtent + 2];
  const char *argv[16];
  char *words = NULL;
  size_t argc = 0, i;
  int status;

  frame_filename (image_info, image, filename);
  if (strcmp (filename, "-") == 0 || *filename == '\0')
    {
      (void) ThrowMagickException (exception, GetMagickModule (), FileOpenError,
                                   "not written: a CUT file and its PAL cannot go to standard output",
                                   "`%s'", image->filename);
      return MagickFalse;
    }
  if (is_magick_temporary (filename))
    {
      /* ImageMagick writes a blob (ImageToBlob, a pipe) through a temporary
       * file of its own and reads back that one file: the PAL would be left
       * behind and lost. */
      (void) ThrowMagickException (exception, GetMagickModule (), FileOpenError,
                                   "not written: a CUT file and its PAL cannot go to a blob or a pipe",
                                   "`%s'", image->filename);
      return MagickFalse;
    }
  if (output_target (filename, target, exception) == MagickFalse)
    return MagickFalse;
  if (split_path (target, dir, sizeof dir, name, sizeof name) == MagickFalse)
    {
      (void) ThrowMagickException (exception, GetMagickModule (), FileOpenError,
                                   "not written: no file name", "`%s'", filename);
      return MagickFalse;
    }
  *temp = '\0';
  if (write_temporary_png (image_info, image, temp, exception) == MagickFalse)
    {
      if (*temp)
        (void) RelinquishUniqueFileResource (temp);
      return MagickFalse;
    }

  argv[argc++] = "cutconv";
  argv[argc++] = "encode";
  argv[argc++] = "--quiet";
  argv[argc++] = "--force";
  for (i = 0; cut_encode_options[i] && argc < 10; i++)
    argv[argc++] = cut_encode_options[i];
  argv[argc++] = "-o";
  argv[argc++] = name;
  argv[argc++] = "--";
  argv[argc++] = temp;
  argv[argc] = NULL;
  status = run_cutconv (dir, argv, &words);
  (void) RelinquishUniqueFileResource (temp);
  if (status != 0)
    {
      report (exception, CoderError, words && *words ? words : "cutconv failed and said nothing",
              temp, filename, filename);
      free (words);
      return MagickFalse;
    }
  if (words && *words)
    report (exception, CoderWarning, words, temp, filename, filename);
  free (words);
  return MagickTrue;
}

static Image *
ReadCUTImage (const ImageInfo *image_info, ExceptionInfo *exception)
{
  char temp[MaxTextExtent], png[MaxTextExtent + 8], dir[MaxTextExtent], name[MaxTextExtent + 2];
  const char *argv[10];
  char *words = NULL;
  ImageInfo *read_info;
  Image *image, *p;
  int status;

  if (split_path (image_info->filename, dir, sizeof dir, name, sizeof name) == MagickFalse)
    {
      (void) ThrowMagickException (exception, GetMagickModule (), FileOpenError,
                                   "no file name", "`%s'", image_info->filename);
      return NULL;
    }
  if (AcquireUniqueFilename (temp) == MagickFalse)
    {
      (void) ThrowMagickException (exception, GetMagickModule (), FileOpenError,
                                   "cannot make a temporary file", "`%s'", temp);
      return NULL;
    }
  argv[0] = "cutconv";
  argv[1] = "decode";
  argv[2] = "--quiet";
  argv[3] = "--force";
  argv[4] = "-o";
  argv[5] = temp;
  argv[6] = "--";
  argv[7] = name;
  argv[8] = NULL;
  status = run_cutconv (dir, argv, &words);
  if (status != 0)
    {
      report (exception, CorruptImageError, words && *words ? words : "cutconv failed and said nothing",
              NULL, NULL, image_info->filename);
      free (words);
      (void) RelinquishUniqueFileResource (temp);
      return NULL;
    }
  if (words && *words)
    report (exception, CoderWarning, words, NULL, NULL, image_info->filename);
  free (words);
  read_info = CloneImageInfo (image_info);
  SetImageInfoBlob (read_info, NULL, 0);
  SetImageInfoFile (read_info, NULL);
  (void) FormatLocaleString (png, sizeof png, "PNG:%s", temp);
  (void) CopyMagickString (read_info->filename, png, MaxTextExtent);
  (void) CopyMagickString (read_info->magick, "PNG", MaxTextExtent);
  image = ReadImage (read_info, exception);
  read_info = DestroyImageInfo (read_info);
  (void) RelinquishUniqueFileResource (temp);
  for (p = image; p; p = GetNextImageInList (p))
    {
      (void) CopyMagickString (p->filename, image_info->filename, MaxTextExtent);
      (void) CopyMagickString (p->magick_filename, image_info->filename, MaxTextExtent);
      (void) CopyMagickString (p->magick, "CUT", MaxTextExtent);
    }
  return image;
}

ModuleExport size_t
RegisterCUTFILTERImage (void)
{
  MagickInfo *entry = SetMagickInfo ("CUT");

  entry->decoder = (DecodeImageHandler *) ReadCUTImage;
  entry->encoder = (EncodeImageHandler *) WriteCUTImage;
  /* One picture a file: a list is written a frame a file. */
  entry->adjoin = MagickFalse;
  /* cutconv opens the files itself, by name. */
  entry->blob_support = MagickFalse;
  entry->seekable_stream = MagickFalse;
  entry->description = ConstantString ("CUT image with its PAL palette (cutfilter, through cutconv)");
  entry->module = ConstantString ("CUTFILTER");
  (void) RegisterMagickInfo (entry);
  return MagickImageCoderSignature;
}

ModuleExport void
UnregisterCUTFILTERImage (void)
{
  (void) UnregisterMagickInfo ("CUT");
}
