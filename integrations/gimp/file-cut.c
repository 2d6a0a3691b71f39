/* file-cut: GIMP 2.10 Open and Export As for CUT images and their PAL files.
 *
 * The plug-in holds no CUT code of its own: it runs cutconv as a child
 * process (an argument vector, never a shell) and talks to GIMP through PNG.
 *   Open:   cutconv decode -q -o TMP/image.png -- FILE, then file-png-load.
 *   Export: a duplicate of the image is flattened (transparency filled with
 *           the background colour), brought to 8 bits, saved by
 *           file-png-save2 to TMP/image.png, then
 *           cutconv encode -q -f --max-pixels N -o FILE -- TMP/image.png
 *           writes FILE and its PAL beside it. The user's image is never changed.
 * cutconv is CUTFILTER_CUTCONV when set, else the packaged one, else the
 * first on PATH. Its standard error becomes the GIMP error message.
 */

#include <string.h>
#include <sys/wait.h>

#include <glib/gstdio.h>
#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#define LOAD_PROC "file-cut-load"
#define SAVE_PROC "file-cut-save"
#define PLUG_IN_BINARY "file-cut"
#define CUT_MIME "image/x-cut"
#define CUTCONV_ENV "CUTFILTER_CUTCONV"

#ifndef CUTCONV_DEFAULT_PATH
#define CUTCONV_DEFAULT_PATH "/usr/bin/cutconv"
#endif

/* A CUT pixel is one byte: its palette holds at most this many colours. */
#define CUT_MAX_COLOURS 256

/* GIMP holds an opened image whole (about 4 bytes a pixel with its
 * projection, more with undo), so a file is opened only up to this many
 * pixels: 8192 x 8192, cutconv's own default for what it holds whole. The
 * environment variable raises (or lowers) it. */
#define CUT_DEFAULT_MAX_PIXELS ((guint64) 8192 * 8192)
#define MAX_PIXELS_ENV "CUTFILTER_MAX_PIXELS"

static void query (void);
static void run (const gchar *name, gint nparams, const GimpParam *param,
                 gint *nreturn_vals, GimpParam **return_vals);

const GimpPlugInInfo PLUG_IN_INFO = { NULL, NULL, query, run };

MAIN ()

static void
query (void)
{
  static const GimpParamDef load_args[] = {
    { GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }" },
    { GIMP_PDB_STRING, "filename", "The name of the file to load" },
    { GIMP_PDB_STRING, "raw-filename", "The name entered" }
  };
  static const GimpParamDef load_return_vals[] = {
    { GIMP_PDB_IMAGE, "image", "Output image" }
  };
  static const GimpParamDef save_args[] = {
    { GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }" },
    { GIMP_PDB_IMAGE, "image", "Input image" },
    { GIMP_PDB_DRAWABLE, "drawable", "Drawable to export (the image's visible layers are exported)" },
    { GIMP_PDB_STRING, "filename", "The name of the file to export the image in" },
    { GIMP_PDB_STRING, "raw-filename", "The name entered" }
  };

  gimp_install_procedure (LOAD_PROC,
                          "Loads CUT images with the colours of their PAL file",
                          "Opens a CUT image through cutconv: an indexed image "
                          "with the colours of NAME.PAL beside it, or a grey "
                          "image when there is no PAL file.",
                          "cutfilter developers", "cutfilter developers", "2026",
                          "CUT image",
                          NULL,
                          GIMP_PLUGIN,
                          G_N_ELEMENTS (load_args), G_N_ELEMENTS (load_return_vals),
                          load_args, load_return_vals);
  gimp_register_file_handler_mime (LOAD_PROC, CUT_MIME);
  /* A CUT file starts with no signature: it is known by its extension. */
  gimp_register_load_handler (LOAD_PROC, "cut", "");

  gimp_install_procedure (SAVE_PROC,
                          "Exports CUT images with their PAL file",
                          "Writes NAME.cut and NAME.PAL through cutconv. "
                          "Visible layers are merged and transparency is filled "
                          "with the background colour; images of more than 8 "
                          "bits are brought to 8 bits; an RGB image of at most "
                          "256 colours keeps its colours exactly, one of more "
                          "is refused unless the user agrees to convert it to "
                          "indexed colours.",
                          "cutfilter developers", "cutfilter developers", "2026",
                          "CUT image",
                          "INDEXED*, GRAY*, RGB*",
                          GIMP_PLUGIN,
                          G_N_ELEMENTS (save_args), 0,
                          save_args, NULL);
  gimp_register_file_handler_mime (SAVE_PROC, CUT_MIME);
  gimp_register_save_handler (SAVE_PROC, "cut", "");
}

/* The cutconv to run: CUTFILTER_CUTCONV, else the packaged path, else the
 * first "cutconv" on PATH (a tree installed under another prefix). */
static gchar *
cutconv_path (void)
{
  const gchar *env = g_getenv (CUTCONV_ENV);
  gchar *found;

  if (env && *env)
    return g_strdup (env);
  if (g_file_test (CUTCONV_DEFAULT_PATH, G_FILE_TEST_IS_EXECUTABLE))
    return g_strdup (CUTCONV_DEFAULT_PATH);
  found = g_find_program_in_path ("cutconv");
  return found ? found : g_strdup (CUTCONV_DEFAULT_PATH);
}

/* cutconv's standard error as one valid UTF-8 text without the final newline. */
static gchar *
child_words (const gchar *err)
{
  gchar *text = g_utf8_make_valid (err ? err : "", -1);

  return g_strstrip (text);
}

/* Runs cutconv with ARGS (after the program name). On failure sets ERROR to
 * WHAT followed by cutconv's own words; on success shows any warning it
 * wrote. Where cutconv names the temporary file TEMP, the words name SHOWN,
 * the file the user knows (both may be NULL). */
static gboolean
run_cutconv (const gchar *const *args, const gchar *what, const gchar *temp,
             const gchar *shown, GError **error)
{
  gchar *program = cutconv_path ();
  GPtrArray *argv = g_ptr_array_new ();
  gchar *out = NULL, *err = NULL, *words;
  gint status = 0;
  GError *spawn_error = NULL;
  GSpawnFlags flags = G_SPAWN_DEFAULT;
  gboolean ok;

  g_ptr_array_add (argv, program);
  for (; *args; args++)
    g_ptr_array_add (argv, (gpointer) *args);
  g_ptr_array_add (argv, NULL);
  if (!strchr (program, G_DIR_SEPARATOR))
    flags |= G_SPAWN_SEARCH_PATH;
#if GLIB_CHECK_VERSION (2, 74, 0)
  flags |= G_SPAWN_STDIN_FROM_DEV_NULL;
#endif

  ok = g_spawn_sync (NULL, (gchar **) argv->pdata, NULL, flags, NULL, NULL,
                     &out, &err, &status, &spawn_error);
  if (!ok)
    {
      g_set_error (error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                   "%s: cannot run cutconv (%s): %s. Install the cutfilter "
                   "package, or name cutconv in the environment variable "
                   CUTCONV_ENV ".",
                   what, program, spawn_error->message);
      g_clear_error (&spawn_error);
    }
  else
    {
      words = child_words (err);
      if (temp && shown && *temp)
        {
          gchar **parts = g_strsplit (words, temp, -1);

          g_free (words);
          words = g_strjoinv (shown, parts);
          g_strfreev (parts);
        }
      if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        {
          if (*words)
            g_message ("%s", words);
        }
      else
        {
          ok = FALSE;
          if (*words)
            g_set_error (error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                         "%s. cutconv says:\n%s", what, words);
          else if (WIFEXITED (status))
            g_set_error (error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                         "%s: cutconv ended with status %d and said nothing.",
                         what, WEXITSTATUS (status));
          else
            g_set_error (error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                         "%s: cutconv was stopped by signal %d.",
                         what, WIFSIGNALED (status) ? WTERMSIG (status) : 0);
        }
      g_free (words);
    }
  g_free (out);
  g_free (err);
  g_free (program);
  g_ptr_array_free (argv, TRUE);
  return ok;
}

/* A private folder for the PNG in between, removed whole afterwards (cutconv
 * writes under temporary names beside its outputs). */
static gchar *
make_work_dir (GError **error)
{
  return g_dir_make_tmp ("file-cut-XXXXXX", error);
}

static void
remove_work_dir (gchar *dir)
{
  GDir *listing;
  const gchar *entry;

  if (!dir)
    return;
  listing = g_dir_open (dir, 0, NULL);
  if (listing)
    {
      while ((entry = g_dir_read_name (listing)))
        {
          gchar *path = g_build_filename (dir, entry, NULL);
          g_remove (path);
          g_free (path);
        }
      g_dir_close (listing);
    }
  g_rmdir (dir);
  g_free (dir);
}

static void
set_failure (GError **error, const gchar *what, const gchar *step, const gchar *detail)
{
  g_set_error (error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "%s: %s failed: %s",
               what, step, detail && *detail ? detail : "no reason given");
}

/* The message of a PDB wrapper call that failed. */
static void
set_pdb_error (GError **error, const gchar *what, const gchar *step)
{
  set_failure (error, what, step, gimp_get_pdb_error ());
}

/* The message of a procedure run by gimp_run_procedure that failed. */
static void
set_pdb_failure (GError **error, const gchar *what, const gchar *procedure,
                 const GimpParam *values, gint nvalues)
{
  set_failure (error, what, procedure,
               nvalues > 1 && values[1].type == GIMP_PDB_STRING ? values[1].data.d_string : NULL);
}

/* The limit on the pixels of a file opened: CUTFILTER_MAX_PIXELS when it is
 * a positive number, else the default. */
static guint64
max_pixels (void)
{
  const gchar *env = g_getenv (MAX_PIXELS_ENV);
  guint64 value;
  gchar *end = NULL;

  if (env && *env)
    {
      value = g_ascii_strtoull (env, &end, 10);
      if (end && *end == '\0' && value > 0)
        return value;
    }
  return CUT_DEFAULT_MAX_PIXELS;
}

/* The number after "KEY": in cutconv's JSON line, or -1. */
static gint64
json_number (const gchar *json, const gchar *key)
{
  gchar *pattern = g_strdup_printf ("\"%s\":", key);
  const gchar *at = json ? strstr (json, pattern) : NULL;
  gint64 value = -1;

  if (at)
    {
      gchar *end = NULL;
      guint64 n = g_ascii_strtoull (at + strlen (pattern), &end, 10);

      if (end != at + strlen (pattern) && n <= G_MAXINT64)
        value = (gint64) n;
    }
  g_free (pattern);
  return value;
}

/* Whether FILE's image is within the pixel limit, by cutconv info (which
 * reads the header and checks the file). Sets ERROR, saying how to raise
 * the limit, when it is above it; a file cutconv cannot read is left to
 * the decode, which says why. */
static gboolean
within_limit (const gchar *filename, const gchar *shown, GError **error)
{
  const gchar *argv[] = { NULL, "info", "--json", "--", filename, NULL };
  gchar *program = cutconv_path ();
  gchar *out = NULL;
  gint status = 0;
  gint64 width, height;
  guint64 limit = max_pixels ();
  gboolean ok = TRUE;

  argv[0] = program;
  if (g_spawn_sync (NULL, (gchar **) argv, NULL,
                    strchr (program, G_DIR_SEPARATOR) ? G_SPAWN_STDERR_TO_DEV_NULL
                                                      : G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL,
                    NULL, NULL, &out, NULL, &status, NULL) &&
      WIFEXITED (status) && WEXITSTATUS (status) == 0 &&
      (width = json_number (out, "width")) > 0 && (height = json_number (out, "height")) > 0 &&
      (guint64) width * (guint64) height > limit)
    {
      g_set_error (error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                   "%s: the image is %" G_GINT64_FORMAT " x %" G_GINT64_FORMAT " pixels, above "
                   "the limit of %" G_GUINT64_FORMAT " pixels for opening a CUT file (GIMP "
                   "holds it whole). To open it, start GIMP with the environment variable "
                   MAX_PIXELS_ENV " set to at least %" G_GUINT64_FORMAT ".",
                   shown, width, height, limit, (guint64) width * (guint64) height);
      ok = FALSE;
    }
  g_free (out);
  g_free (program);
  return ok;
}

static gint32
load_image (const gchar *filename, GError **error)
{
  gchar *shown = g_strdup_printf ("Could not open '%s'", gimp_filename_to_utf8 (filename));
  gchar *dir = make_work_dir (error);
  gchar *png = NULL;
  gint32 image = -1;

  if (dir)
    {
      const gchar *args[] = { "decode", "-q", "-o", NULL, "--", filename, NULL };

      png = g_build_filename (dir, "image.png", NULL);
      args[3] = png;
      gimp_progress_init_printf ("Opening '%s'", gimp_filename_to_utf8 (filename));
      if (within_limit (filename, shown, error) && run_cutconv (args, shown, NULL, NULL, error))
        {
          gint nvalues;
          GimpParam *values = gimp_run_procedure ("file-png-load", &nvalues,
                                                  GIMP_PDB_INT32, GIMP_RUN_NONINTERACTIVE,
                                                  GIMP_PDB_STRING, png,
                                                  GIMP_PDB_STRING, png,
                                                  GIMP_PDB_END);

          if (nvalues > 1 && values[0].data.d_status == GIMP_PDB_SUCCESS)
            {
              image = values[1].data.d_image;
              gimp_image_set_filename (image, filename);
            }
          else
            set_pdb_failure (error, shown, "file-png-load", values, nvalues);
          gimp_destroy_params (values, nvalues);
        }
      gimp_progress_update (1.0);
    }
  g_free (png);
  remove_work_dir (dir);
  g_free (shown);
  return image;
}

/* Counts the distinct colours of an 8-bit RGB drawable, stopping at LIMIT + 1.
 * Rows are read a strip at a time, so memory stays small for any size. */
static gint
count_colours (gint32 drawable, gint limit)
{
  GeglBuffer *buffer = gimp_drawable_get_buffer (drawable);
  const Babl *format = babl_format ("R'G'B' u8");
  gint width = gegl_buffer_get_width (buffer);
  gint height = gegl_buffer_get_height (buffer);
  /* One bit per 24-bit colour: 2 MiB. */
  guint8 *seen = g_malloc0 ((1u << 24) / 8);
  gint rows = MAX (1, (gint) ((1u << 22) / (3u * (guint) MAX (width, 1))));
  guint8 *strip = g_malloc ((gsize) width * 3 * rows);
  gint count = 0;
  gint y;

  for (y = 0; y < height && count <= limit; y += rows)
    {
      gint n = MIN (rows, height - y);
      gsize i, pixels = (gsize) width * n;

      gegl_buffer_get (buffer, GEGL_RECTANGLE (0, y, width, n), 1.0, format,
                       strip, GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
      for (i = 0; i < pixels && count <= limit; i++)
        {
          guint32 c = ((guint32) strip[3 * i] << 16) | ((guint32) strip[3 * i + 1] << 8)
                      | strip[3 * i + 2];
          guint8 bit = (guint8) (1u << (c & 7));

          if (!(seen[c >> 3] & bit))
            {
              seen[c >> 3] |= bit;
              count++;
            }
        }
    }
  g_free (strip);
  g_free (seen);
  g_object_unref (buffer);
  return count;
}

/* Whether a dialog can be shown: GIMP's display opens (a script may ask for
 * an interactive export from GIMP running without one). */
static gboolean
can_ask (void)
{
  const gchar *display = gimp_display_name ();
  gchar *args[] = { PLUG_IN_BINARY, "--display", (gchar *) display, NULL };
  gint argc = display && *display ? 3 : 1;
  gchar **argv = args;

  return gtk_init_check (&argc, &argv);
}

/* Asks whether to convert an image of too many colours to indexed colours.
 * Returns FALSE when the user declines; *DITHER says whether to dither. */
static gboolean
ask_convert (gboolean *dither)
{
  GtkWidget *dialog, *box, *label, *toggle;
  gboolean convert;

  gimp_ui_init (PLUG_IN_BINARY, FALSE);
  dialog = gimp_export_dialog_new ("CUT", PLUG_IN_BINARY, SAVE_PROC);
  gtk_dialog_set_default_response (GTK_DIALOG (dialog), GTK_RESPONSE_OK);
  box = gtk_vbox_new (FALSE, 12);
  gtk_container_set_border_width (GTK_CONTAINER (box), 12);
  gtk_box_pack_start (GTK_BOX (gimp_export_dialog_get_content_area (dialog)),
                      box, TRUE, TRUE, 0);
  label = gtk_label_new ("This image has more than 256 colours, and a CUT file "
                         "holds at most 256.\n\nExport converts a copy to "
                         "indexed colours (GIMP's optimum palette of 256 "
                         "colours); the image itself is left as it is.");
  gtk_label_set_line_wrap (GTK_LABEL (label), TRUE);
  gtk_misc_set_alignment (GTK_MISC (label), 0.0, 0.5);
  gtk_box_pack_start (GTK_BOX (box), label, FALSE, FALSE, 0);
  toggle = gtk_check_button_new_with_mnemonic ("_Dither (Floyd-Steinberg)");
  gtk_box_pack_start (GTK_BOX (box), toggle, FALSE, FALSE, 0);
  gtk_widget_show_all (box);

  convert = gimp_dialog_run (GIMP_DIALOG (dialog)) == GTK_RESPONSE_OK;
  *dither = gtk_toggle_button_get_active (GTK_TOGGLE_BUTTON (toggle));
  gtk_widget_destroy (dialog);
  return convert;
}

/* Brings DUP, a duplicate the plug-in owns, into a form that CUT holds:
 * one layer without alpha, 8 bits, and at most 256 colours. Returns the
 * layer to save, or -1 with ERROR set (or with nothing set when the user
 * cancelled). */
static gint32
prepare_copy (gint32 dup, GimpRunMode run_mode, const gchar *shown, GError **error)
{
  gint32 layer = gimp_image_flatten (dup);

  if (layer == -1)
    {
      set_pdb_error (error, shown, "merging the visible layers");
      return -1;
    }
  if (gimp_image_get_precision (dup) != GIMP_PRECISION_U8_GAMMA &&
      !gimp_image_convert_precision (dup, GIMP_PRECISION_U8_GAMMA))
    {
      set_pdb_error (error, shown, "the conversion to 8 bits");
      return -1;
    }
  layer = gimp_image_get_active_layer (dup);

  /* cutconv keeps the colours of an RGB image of at most 256 exactly. */
  if (gimp_image_base_type (dup) == GIMP_RGB &&
      count_colours (layer, CUT_MAX_COLOURS) > CUT_MAX_COLOURS)
    {
      gboolean dither = FALSE;

      if (run_mode == GIMP_RUN_NONINTERACTIVE || !can_ask ())
        {
          g_set_error (error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                       "%s: the image has more than 256 colours, and a CUT "
                       "file holds at most 256. Convert it to indexed colours "
                       "first (Image > Mode > Indexed).", shown);
          return -1;
        }
      if (!ask_convert (&dither))
        return -1;
      if (!gimp_image_convert_indexed (dup, dither ? GIMP_CONVERT_DITHER_FS
                                                   : GIMP_CONVERT_DITHER_NONE,
                                       GIMP_CONVERT_PALETTE_GENERATE,
                                       CUT_MAX_COLOURS, FALSE, FALSE, ""))
        {
          set_pdb_error (error, shown, "the conversion to indexed colours");
          return -1;
        }
      layer = gimp_image_get_active_layer (dup);
    }
  return layer;
}

static gboolean
save_png (gint32 image, gint32 layer, const gchar *png, const gchar *shown, GError **error)
{
  gint nvalues;
  GimpParam *values;
  gboolean ok;

  /* No interlace, fast compression, no extra chunks, no transparency. */
  values = gimp_run_procedure ("file-png-save2", &nvalues,
                               GIMP_PDB_INT32, GIMP_RUN_NONINTERACTIVE,
                               GIMP_PDB_IMAGE, image,
                               GIMP_PDB_DRAWABLE, layer,
                               GIMP_PDB_STRING, png,
                               GIMP_PDB_STRING, png,
                               GIMP_PDB_INT32, 0, GIMP_PDB_INT32, 1,
                               GIMP_PDB_INT32, 0, GIMP_PDB_INT32, 0,
                               GIMP_PDB_INT32, 0, GIMP_PDB_INT32, 0,
                               GIMP_PDB_INT32, 0, GIMP_PDB_INT32, 0,
                               GIMP_PDB_INT32, 0,
                               GIMP_PDB_END);
  ok = nvalues > 0 && values[0].data.d_status == GIMP_PDB_SUCCESS;
  if (!ok)
    set_pdb_failure (error, shown, "file-png-save2", values, nvalues);
  gimp_destroy_params (values, nvalues);
  return ok;
}

/* Returns FALSE with ERROR unset when the user cancelled. */
static gboolean
export_image (gint32 image, const gchar *filename, GimpRunMode run_mode, GError **error)
{
  gchar *shown = g_strdup_printf ("Could not export '%s'", gimp_filename_to_utf8 (filename));
  gint32 dup = gimp_image_duplicate (image);
  gchar *dir = NULL, *png = NULL;
  gint32 layer;
  gboolean ok = FALSE;

  if (dup == -1)
    {
      set_pdb_error (error, shown, "duplicating the image");
      g_free (shown);
      return FALSE;
    }
  gimp_image_undo_disable (dup);
  gimp_progress_init_printf ("Exporting '%s'", gimp_filename_to_utf8 (filename));
  layer = prepare_copy (dup, run_mode, shown, error);
  if (layer != -1 && (dir = make_work_dir (error)))
    {
      /* cutconv's pixel limit guards against hostile files; the picture
       * exported here is one GIMP already holds, so the limit is its size. */
      gchar *pixels = g_strdup_printf ("%" G_GINT64_FORMAT,
                                       (gint64) gimp_image_width (dup) * gimp_image_height (dup));
      const gchar *args[] = { "encode", "-q", "-f", "--max-pixels", pixels,
                              "-o", filename, "--", NULL, NULL };

      png = g_build_filename (dir, "image.png", NULL);
      args[8] = png;
      ok = save_png (dup, layer, png, shown, error) &&
           run_cutconv (args, shown, png, gimp_filename_to_utf8 (filename), error);
      g_free (pixels);
    }
  gimp_progress_update (1.0);
  gimp_image_delete (dup);
  g_free (png);
  remove_work_dir (dir);
  g_free (shown);
  return ok;
}

static void
run (const gchar *name, gint nparams, const GimpParam *param,
     gint *nreturn_vals, GimpParam **return_vals)
{
  static GimpParam values[2];
  GimpPDBStatusType status = GIMP_PDB_SUCCESS;
  GError *error = NULL;

  gegl_init (NULL, NULL);
  *nreturn_vals = 1;
  *return_vals = values;
  values[0].type = GIMP_PDB_STATUS;

  if (strcmp (name, LOAD_PROC) == 0 && nparams >= 2)
    {
      gint32 image = load_image (param[1].data.d_string, &error);

      if (image != -1)
        {
          *nreturn_vals = 2;
          values[1].type = GIMP_PDB_IMAGE;
          values[1].data.d_image = image;
        }
      else
        status = GIMP_PDB_EXECUTION_ERROR;
    }
  else if (strcmp (name, SAVE_PROC) == 0 && nparams >= 4)
    {
      GimpRunMode run_mode = param[0].data.d_int32;

      if (!export_image (param[1].data.d_image, param[3].data.d_string, run_mode, &error))
        status = error ? GIMP_PDB_EXECUTION_ERROR : GIMP_PDB_CANCEL;
    }
  else
    status = GIMP_PDB_CALLING_ERROR;

  if (error)
    {
      *nreturn_vals = 2;
      values[1].type = GIMP_PDB_STRING;
      values[1].data.d_string = error->message;   /* lives until the process ends */
    }
  values[0].data.d_status = status;
}
