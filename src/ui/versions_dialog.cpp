#include "ui/versions_dialog.h"

#include <windows.h>
// commctrl.h needs the types of windows.h first.
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "os/win32_handles.h"

namespace {

// The list shows this many rows at least, so that it looks like one, and at most so many
// before it scrolls.
constexpr int RowsAtLeast = 4;
constexpr int RowsAtMost = 12;
constexpr int SizeColumn = 2;

// Spacing in dialog units, which follow the dialog's font: Windows' own layout rules.
constexpr int MarginDlu = 7;
constexpr int LabelGapDlu = 3;
constexpr int ButtonGapDlu = 4;
constexpr int ButtonWidthDlu = 50;
constexpr int ButtonHeightDlu = 14;
constexpr int TextPaddingDlu = 4;  // each side of a header's text, and of a button's

struct DialogInput {
    const Text* trackName;
    const std::vector<VersionRow>* rows;
};

std::wstring wide(const Text& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &result[0], length);
    result.resize(result.size() - 1);
    return result;
}

// The font players see in the system's own dialogs, in the points a template names.
void messageFont(std::wstring& face, WORD& points) {
    face = L"MS Shell Dlg";
    points = 8;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return;
    const os::WindowDc screen = os::windowDc(nullptr);
    const int pixelsPerInch = screen ? GetDeviceCaps(screen.get().dc, LOGPIXELSY) : 96;
    const LONG height = metrics.lfMessageFont.lfHeight;
    if (height == 0 || metrics.lfMessageFont.lfFaceName[0] == L'\0') return;
    face = metrics.lfMessageFont.lfFaceName;
    points =
        static_cast<WORD>(std::max(1, MulDiv(height < 0 ? -height : height, 72, pixelsPerInch)));
}

void append(std::vector<WORD>& words, const std::wstring& text) {
    words.insert(words.end(), text.begin(), text.end());
    words.push_back(0);
}

// A dialog with no controls of its own, in the message font; the controls are made and
// placed once the font is known.
std::vector<WORD> dialogTemplate(const Text& title) {
    DLGTEMPLATE header{};
    header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    header.cx = 200;
    header.cy = 100;
    std::vector<WORD> words(sizeof header / sizeof(WORD));
    std::memcpy(words.data(), &header, sizeof header);
    words.push_back(0);  // no menu
    words.push_back(0);  // the dialog class
    append(words, wide(title));
    std::wstring face;
    WORD points = 0;
    messageFont(face, points);
    words.push_back(points);
    append(words, face);
    return words;
}

// Sizes in pixels, as plain numbers.
struct Extent {
    int cx = 0;
    int cy = 0;
};

Extent dialogUnits(HWND dialog, int x, int y) {
    RECT rect{0, 0, x, y};
    MapDialogRect(dialog, &rect);
    return {static_cast<int>(rect.right), static_cast<int>(rect.bottom)};
}

HWND addControl(HWND dialog, const char* className, const Text& text, DWORD style, DWORD exStyle,
                int id) {
    const HWND control = CreateWindowExA(
        exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    SendMessageA(control, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
    return control;
}

void setCell(HWND list, int row, int column, const Text& text) {
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text.c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void addRow(HWND list, int row, const Text cells[4]) {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = const_cast<char*>(cells[0].c_str());
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    for (int column = 1; column < 4; ++column) setCell(list, row, column, cells[column]);
}

int stringWidth(HWND list, const char* text) {
    return static_cast<int>(
        SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text)));
}

Extent textSize(HWND dialog, const Text& text, bool accessKey) {
    const os::WindowDc dc = os::windowDc(dialog);
    SIZE size{0, 0};
    if (!dc) return {};
    const HGDIOBJ old = SelectObject(
        dc.get().dc, reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
    Text shown = text;
    if (accessKey) shown.erase(std::remove(shown.begin(), shown.end(), '&'), shown.end());
    GetTextExtentPoint32A(dc.get().dc, shown.c_str(), static_cast<int>(shown.size()), &size);
    SelectObject(dc.get().dc, old);
    return {static_cast<int>(size.cx), static_cast<int>(size.cy)};
}

int outerWidth(HWND window) {
    RECT outer;
    RECT inner;
    GetWindowRect(window, &outer);
    GetClientRect(window, &inner);
    return (outer.right - outer.left) - inner.right;
}

int outerHeight(HWND window) {
    RECT outer;
    RECT inner;
    GetWindowRect(window, &outer);
    GetClientRect(window, &inner);
    return (outer.bottom - outer.top) - inner.bottom;
}

RECT workAreaOf(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
        area = monitor.rcWork;
    return area;
}

// The start of `size` centred on the span from `low` to `high`, whole inside the area's
// span where it fits.
int centred(LONG low, LONG high, int size, LONG areaLow, LONG areaHigh) {
    const int start = static_cast<int>(low + high - size) / 2;
    return std::max(static_cast<int>(areaLow), std::min(start, static_cast<int>(areaHigh) - size));
}

// The row's height and the header's, from the list itself at a trial size.
void listMetrics(HWND list, int& rowHeight, int& headerHeight) {
    SetWindowPos(list, nullptr, 0, 0, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    const bool empty = SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) == 0;
    if (empty) {
        const Text cells[4] = {"0", "", "", ""};
        addRow(list, 0, cells);
    }
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    rowHeight = row.bottom - row.top;
    RECT header{};
    GetWindowRect(reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0)), &header);
    headerHeight = header.bottom - header.top;
    if (empty) SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
}

// Makes the controls and sizes the dialog to them: every column as wide as its widest text,
// the list as wide as its columns, so that nothing is cut off in the font of this display.
void buildDialog(HWND dialog, const DialogInput& input) {
    const std::vector<VersionRow>& rows = *input.rows;
    const Text label = rows.empty()
                           ? "No version of " + *input.trackName +
                                 " is kept yet: the tool keeps one before each of its writes."
                           : "&Versions kept before the tool's writes, newest first:";
    // The track's name is shown as it is; the other label gives the list its access key.
    const HWND text = addControl(dialog, "Static", label,
                                 rows.empty() ? SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS : SS_LEFT, 0,
                                 VersionsLabel);
    const HWND list = addControl(
        dialog, WC_LISTVIEWA, "",
        WS_TABSTOP | WS_GROUP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
        WS_EX_CLIENTEDGE, VersionsList);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    const HWND restore = addControl(dialog, "Button", "&Restore",
                                    WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0, RestoreButton);
    const HWND close =
        addControl(dialog, "Button", "Close", WS_TABSTOP | BS_PUSHBUTTON, 0, CloseButton);

    for (int column = 0; column < 4; ++column) {
        LVCOLUMNA entry{};
        entry.mask = LVCF_TEXT | LVCF_FMT | LVCF_SUBITEM;
        entry.fmt = column == SizeColumn ? LVCFMT_RIGHT : LVCFMT_LEFT;
        entry.pszText = const_cast<char*>(VersionsColumns[column]);
        entry.iSubItem = column;
        SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(column),
                     reinterpret_cast<LPARAM>(&entry));
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Text cells[4] = {rows[i].time, rows[i].what, rows[i].size, rows[i].records};
        addRow(list, static_cast<int>(i), cells);
    }

    const Extent margin = dialogUnits(dialog, MarginDlu, MarginDlu);
    const Extent labelGap = dialogUnits(dialog, 0, LabelGapDlu);
    const Extent buttonGap = dialogUnits(dialog, ButtonGapDlu, 0);
    const Extent padding = dialogUnits(dialog, TextPaddingDlu, 0);
    Extent button = dialogUnits(dialog, ButtonWidthDlu, ButtonHeightDlu);
    button.cx = std::max(button.cx, textSize(dialog, "&Restore", true).cx + 2 * padding.cx);
    Extent labelSize = textSize(dialog, label, !rows.empty());

    int rowHeight = 0;
    int headerHeight = 0;
    listMetrics(list, rowHeight, headerHeight);
    int columnsWidth = 0;
    int widths[4];
    for (int column = 0; column < 4; ++column) {
        SendMessageA(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), LVSCW_AUTOSIZE);
        const int content = static_cast<int>(
            SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
        widths[column] =
            std::max(content, stringWidth(list, VersionsColumns[column]) + 2 * padding.cx);
        columnsWidth += widths[column];
    }
    const int shownRows = std::clamp(static_cast<int>(rows.size()), RowsAtLeast, RowsAtMost);
    const bool scrolls = static_cast<int>(rows.size()) > RowsAtMost;
    int listWidth =
        columnsWidth + outerWidth(list) + (scrolls ? GetSystemMetrics(SM_CXVSCROLL) : 0);
    int listHeight = headerHeight + shownRows * rowHeight + outerHeight(list);

    const RECT area =
        workAreaOf(GetWindow(dialog, GW_OWNER) ? GetWindow(dialog, GW_OWNER) : dialog);
    const int widest =
        static_cast<int>(area.right - area.left) - outerWidth(dialog) - 2 * margin.cx;
    if (listWidth > widest) {
        // A display too narrow for every column: the list scrolls sideways instead.
        listWidth = widest;
        listHeight += GetSystemMetrics(SM_CYHSCROLL);
    }
    // A long track name is cut short with an ellipsis rather than widen the dialog off the
    // display.
    labelSize.cx = std::min(labelSize.cx, widest);
    const int contentWidth = std::max({listWidth, labelSize.cx, 2 * button.cx + buttonGap.cx});
    if (contentWidth > listWidth) {
        // A list narrower than the label or the buttons: the last column takes what is over.
        widths[3] += contentWidth - listWidth;
        listWidth = contentWidth;
    }
    for (int column = 0; column < 4; ++column)
        SendMessageA(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), widths[column]);

    const int clientWidth = contentWidth + 2 * margin.cx;
    const int listTop = margin.cy + labelSize.cy + labelGap.cy;
    const int buttonTop = listTop + listHeight + margin.cy;
    const int clientHeight = buttonTop + button.cy + margin.cy;
    SetWindowPos(text, nullptr, margin.cx, margin.cy, contentWidth, labelSize.cy, SWP_NOZORDER);
    SetWindowPos(list, nullptr, margin.cx, listTop, listWidth, listHeight, SWP_NOZORDER);
    SetWindowPos(restore, nullptr, clientWidth - margin.cx - 2 * button.cx - buttonGap.cx,
                 buttonTop, button.cx, button.cy, SWP_NOZORDER);
    SetWindowPos(close, nullptr, clientWidth - margin.cx - button.cx, buttonTop, button.cx,
                 button.cy, SWP_NOZORDER);

    // Centred on the window it belongs to, and whole on its display.
    const int width = clientWidth + outerWidth(dialog);
    const int height = clientHeight + outerHeight(dialog);
    RECT owner{area};
    if (const HWND ownerWindow = GetWindow(dialog, GW_OWNER)) GetWindowRect(ownerWindow, &owner);
    const int x = centred(owner.left, owner.right, width, area.left, area.right);
    const int y = centred(owner.top, owner.bottom, height, area.top, area.bottom);
    SetWindowPos(dialog, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

    if (rows.empty()) {
        EnableWindow(restore, FALSE);
        SendMessageA(dialog, DM_SETDEFID, CloseButton, 0);
        SendMessageA(restore, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        SendMessageA(close, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        SetFocus(close);
        return;
    }
    LVITEMA state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
    SetFocus(list);
}

int selectedRow(HWND dialog) {
    return static_cast<int>(SendDlgItemMessageA(dialog, VersionsList, LVM_GETNEXTITEM,
                                                static_cast<WPARAM>(-1), LVNI_SELECTED));
}

INT_PTR CALLBACK versionsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            buildDialog(dialog, *reinterpret_cast<const DialogInput*>(lParam));
            return FALSE;  // the focus is set
        case WM_COMMAND:
            if (LOWORD(wParam) == RestoreButton && selectedRow(dialog) >= 0)
                EndDialog(dialog, selectedRow(dialog));
            else if (LOWORD(wParam) == CloseButton)
                EndDialog(dialog, -1);
            return TRUE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->idFrom != VersionsList) break;
            if (header->code == LVN_ITEMCHANGED)
                EnableWindow(GetDlgItem(dialog, RestoreButton), selectedRow(dialog) >= 0);
            // A double click is the default button's, as in Windows' own lists.
            if (header->code == NM_DBLCLK &&
                reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem >= 0)
                EndDialog(dialog, reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem);
            break;
        }
    }
    return FALSE;
}

}  // namespace

int chooseVersionToRestore(void* owner, const Text& trackName,
                           const std::vector<VersionRow>& rows) {
    const std::vector<WORD> words = dialogTemplate(VersionsTitle + trackName);
    const DialogInput input{&trackName, &rows};
    const INT_PTR chosen = DialogBoxIndirectParamA(
        GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(words.data()),
        static_cast<HWND>(owner), versionsProc, reinterpret_cast<LPARAM>(&input));
    return chosen >= 0 && chosen < static_cast<INT_PTR>(rows.size()) ? static_cast<int>(chosen)
                                                                     : -1;
}
