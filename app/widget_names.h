// The object names of the launcher's windows and widgets, and of the history
// program's window, in one place: the frontends find widgets by them and the
// tests look for them, so a name typed out twice could differ without
// anything failing. Window names are win_ and the role; widget names kind,
// window, role.
#pragma once

#include <string_view>

namespace app::names {

// The splash.
inline constexpr std::string_view win_loading = "win_loading";
// The splash's picture, which start_up fills with the loading image shrunk to a quarter.
inline constexpr std::string_view label_winloading_image = "label_winloading_image";

// The main window.
inline constexpr std::string_view win_menu = "win_menu";
// Each value is the same text as its identifier, so a search for either finds the other; frontends
// and tests match these texts exactly.
inline constexpr std::string_view label_winmenu_title = "label_winmenu_title";
// The versions group: an outer frame, an inner frame, its label, the list box and the delete,
// rename and new buttons.
inline constexpr std::string_view frame_winmenu_versions = "frame_winmenu_versions";
inline constexpr std::string_view frame_winmenu_versions_inner = "frame_winmenu_versions_inner";
inline constexpr std::string_view label_winmenu_versions = "label_winmenu_versions";
inline constexpr std::string_view combobox_winmenu_versionslist = "combobox_winmenu_versionslist";
inline constexpr std::string_view button_winmenu_versions_delete = "button_winmenu_versions_delete";
inline constexpr std::string_view button_winmenu_versions_rename = "button_winmenu_versions_rename";
inline constexpr std::string_view button_winmenu_versions_new = "button_winmenu_versions_new";
// The saves group, named the same way as the versions group with saves in place of versions.
inline constexpr std::string_view frame_winmenu_saves = "frame_winmenu_saves";
inline constexpr std::string_view frame_winmenu_saves_inner = "frame_winmenu_saves_inner";
inline constexpr std::string_view label_winmenu_saves = "label_winmenu_saves";
inline constexpr std::string_view combobox_winmenu_saveslist = "combobox_winmenu_saveslist";
inline constexpr std::string_view button_winmenu_saves_delete = "button_winmenu_saves_delete";
inline constexpr std::string_view button_winmenu_saves_rename = "button_winmenu_saves_rename";
inline constexpr std::string_view button_winmenu_saves_new = "button_winmenu_saves_new";
// The save button and the three labels of the chosen save's name, lv and time.
inline constexpr std::string_view button_winmenu_save = "button_winmenu_save";
inline constexpr std::string_view label_winmenu_save_name = "label_winmenu_save_name";
inline constexpr std::string_view label_winmenu_save_lv = "label_winmenu_save_lv";
inline constexpr std::string_view label_winmenu_save_time = "label_winmenu_save_time";
// The main window's start button.
inline constexpr std::string_view button_winmenu_start = "button_winmenu_start";

// The saving toast.
inline constexpr std::string_view win_save = "win_save";
// open_saving_toast uses these two for the toast's black frame and its "* Saving..." label.
inline constexpr std::string_view frame_winsave = "frame_winsave";
inline constexpr std::string_view label_winsave = "label_winsave";

// The two rename dialogs, which share their frame, label and button names.
inline constexpr std::string_view win_rename_version = "win_rename_version";
// Entry_ and Checkbutton_ names begin with a capital letter, unlike the other kinds, and must be
// matched with that case.
inline constexpr std::string_view Entry_winrename_nameversion = "Entry_winrename_nameversion";
inline constexpr std::string_view win_rename_save = "win_rename_save";
inline constexpr std::string_view Entry_winrename_namesave = "Entry_winrename_namesave";
// These three are in both rename dialogs, so one of them alone does not tell which dialog a widget
// belongs to.
inline constexpr std::string_view frame_winrename = "frame_winrename";
inline constexpr std::string_view label_winrename = "label_winrename";
inline constexpr std::string_view button_winrename = "button_winrename";

// The new-version dialog.
inline constexpr std::string_view win_newversion = "win_newversion";
// The new-version dialog's frame, name field, version box and install button.
inline constexpr std::string_view frame_winnewversion = "frame_winnewversion";
inline constexpr std::string_view Entry_winnewversion_name = "Entry_winnewversion_name";
inline constexpr std::string_view combobox_winnewversion_version = "combobox_winnewversion_version";
inline constexpr std::string_view button_winnewversion_install = "button_winnewversion_install";

// The new-save dialog.
inline constexpr std::string_view win_newsave = "win_newsave";
// The new-save dialog's labels, name field, import check box and OK button.
inline constexpr std::string_view label_winnewsave = "label_winnewsave";
inline constexpr std::string_view label_winnewsave_name = "label_winnewsave_name";
inline constexpr std::string_view Entry_winnewsave_name = "Entry_winnewsave_name";
inline constexpr std::string_view Checkbutton_winnewsave_import = "Checkbutton_winnewsave_import";
inline constexpr std::string_view button_winnewsave_ok = "button_winnewsave_ok";

// The download window.
inline constexpr std::string_view win_download = "win_download";
// The download window's progress bar and the label that shows a failure.
inline constexpr std::string_view progressbar_windownload = "progressbar_windownload";
inline constexpr std::string_view label_windownload_failure = "label_windownload_failure";

// The history program's one window.
inline constexpr std::string_view win_history = "win_history";
// The history window's title, its outer and inner frames, then a label and a box for names and for
// states.
inline constexpr std::string_view label_winhistory_title = "label_winhistory_title";
inline constexpr std::string_view frame_winhistory = "frame_winhistory";
inline constexpr std::string_view frame_winhistory_inner = "frame_winhistory_inner";
inline constexpr std::string_view label_winhistory_names = "label_winhistory_names";
inline constexpr std::string_view combobox_winhistory_names = "combobox_winhistory_names";
inline constexpr std::string_view label_winhistory_name_state = "label_winhistory_name_state";
inline constexpr std::string_view label_winhistory_states = "label_winhistory_states";
inline constexpr std::string_view combobox_winhistory_states = "combobox_winhistory_states";
// The history window's status label and its restore and open buttons.
inline constexpr std::string_view label_winhistory_status = "label_winhistory_status";
inline constexpr std::string_view button_winhistory_restore = "button_winhistory_restore";
inline constexpr std::string_view button_winhistory_open = "button_winhistory_open";

}  // namespace app::names
