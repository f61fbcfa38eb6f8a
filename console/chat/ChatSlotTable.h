#pragma once

// The object names of the chat window's controls, slot by slot: every slot is
// built from its row of these tables, so the five behave the same and differ
// only in the names tools and tests find them by.
namespace chatslots {

constexpr int ChatSlotCount = 5;

// The controls of one chat slot, by object name. Every slot is built from its
// row; the behaviour is the same for all five.
struct SlotRow {
    const char *tabSheet;
    const char *chatCode;     // hidden edit holding the chat code
    const char *transcript;   // read-only editor of the conversation
    const char *input;        // the agent's editor
    const char *timer;        // the conversation's poll timer
    const char *send;         // "发送"
    const char *save;         // "保存"
    const char *close;        // "关闭"
    const char *visitorLabel; // visitor's IP and region
    const char *composerBar;  // the panel below the transcript
    const char *fontSelector;
    const char *sizeSelector;
};

constexpr SlotRow SlotTable[ChatSlotCount] = {
    {"TabSheet1", "Edit1", "HtmlEdit1", "HtmlEdit2", "Timer1", "TeButton1", "TeButton6", "TeButton7",
     "bsSkinLabel3", "bsSkinPanel29", "bsSkinComboBox2", "bsSkinComboBox3"},
    {"TabSheet2", "Edit2", "HtmlEdit4", "HtmlEdit3", "Timer2", "TeButton2", "TeButton9", "TeButton8",
     "bsSkinLabel6", "bsSkinPanel5", "bsSkinComboBox4", "bsSkinComboBox5"},
    {"TabSheet3", "Edit3", "HtmlEdit6", "HtmlEdit5", "Timer3", "TeButton3", "TeButton10", "TeButton11",
     "bsSkinLabel9", "bsSkinPanel46", "bsSkinComboBox7", "bsSkinComboBox8"},
    {"TabSheet4", "Edit4", "HtmlEdit8", "HtmlEdit7", "Timer4", "TeButton4", "TeButton12", "TeButton13",
     "bsSkinLabel12", "bsSkinPanel55", "bsSkinComboBox10", "bsSkinComboBox11"},
    {"TabSheet5", "Edit5", "HtmlEdit10", "HtmlEdit9", "Timer5", "TeButton5", "TeButton14", "TeButton15",
     "bsSkinLabel15", "bsSkinPanel64", "bsSkinComboBox13", "bsSkinComboBox14"},
};

// The composer tools of one slot, by object name.
struct ComposerRow {
    const char *fontBarButton;
    const char *faceButton;
    const char *pageControl;
    const char *fontPage;
    const char *facePage;
    const char *bold;
    const char *italic;
    const char *underline;
    const char *hideFontPage;
    const char *hideFacePage;
    const char *colourButton;
    const char *prestoredButton; // "预存信息"
    const char *prestoredMenu;
    const char *messagesItem; // "预存消息"
    const char *pagesItem;    // "预存网页"
    const char *sendFile;     // "发送文件"
    const char *faces[21];    // in screen order, row by row
};

constexpr ComposerRow ComposerTable[ChatSlotCount] = {
    {"bsSkinSpeedButton17",
     "bsSkinSpeedButton20",
     "bsSkinPageControl1",
     "bsSkinTabSheet1",
     "bsSkinTabSheet2",
     "bsSkinSpeedButton23",
     "bsSkinSpeedButton26",
     "bsSkinSpeedButton29",
     "bsSkinSpeedButton31",
     "bsSkinSpeedButton32",
     "bsSkinButton3",
     "bsSkinButton16",
     "bsSkinPopupMenu1",
     "N1",
     "N2",
     "bsSkinButton21",
     {"Image46", "Image26", "Image25", "Image24", "Image23", "Image22", "Image21",
      "Image47", "Image19", "Image18", "Image10", "Image16", "Image15", "Image14",
      "Image48", "Image12", "Image11", "Image17", "Image9",  "Image8",  "Image7"}},
    {"bsSkinSpeedButton1",
     "bsSkinSpeedButton2",
     "bsSkinPageControl2",
     "bsSkinTabSheet3",
     "bsSkinTabSheet4",
     "bsSkinSpeedButton25",
     "bsSkinSpeedButton33",
     "bsSkinSpeedButton34",
     "bsSkinSpeedButton35",
     "bsSkinSpeedButton36",
     "bsSkinButton4",
     "bsSkinButton17",
     "bsSkinPopupMenu2",
     "MenuItem1",
     "MenuItem2",
     "bsSkinButton22",
     {"Image38", "Image35", "Image32", "Image29", "Image20", "Image5",  "Image2",
      "Image39", "Image36", "Image33", "Image31", "Image27", "Image6",  "Image3",
      "Image40", "Image37", "Image34", "Image30", "Image28", "Image13", "Image4"}},
    {"bsSkinSpeedButton3",
     "bsSkinSpeedButton4",
     "bsSkinPageControl3",
     "bsSkinTabSheet5",
     "bsSkinTabSheet6",
     "bsSkinSpeedButton37",
     "bsSkinSpeedButton38",
     "bsSkinSpeedButton39",
     "bsSkinSpeedButton40",
     "bsSkinSpeedButton41",
     "bsSkinButton7",
     "bsSkinButton18",
     "bsSkinPopupMenu3",
     "MenuItem3",
     "MenuItem4",
     "bsSkinButton23",
     {"Image62", "Image59", "Image56", "Image53", "Image50", "Image44", "Image41",
      "Image63", "Image60", "Image57", "Image55", "Image51", "Image45", "Image42",
      "Image64", "Image61", "Image58", "Image54", "Image52", "Image49", "Image43"}},
    {"bsSkinSpeedButton5",
     "bsSkinSpeedButton6",
     "bsSkinPageControl4",
     "bsSkinTabSheet7",
     "bsSkinTabSheet8",
     "bsSkinSpeedButton42",
     "bsSkinSpeedButton43",
     "bsSkinSpeedButton44",
     "bsSkinSpeedButton45",
     "bsSkinSpeedButton46",
     "bsSkinButton10",
     "bsSkinButton19",
     "bsSkinPopupMenu4",
     "MenuItem5",
     "MenuItem6",
     "bsSkinButton24",
     {"Image83", "Image80", "Image77", "Image74", "Image71", "Image68", "Image65",
      "Image84", "Image81", "Image78", "Image76", "Image72", "Image69", "Image66",
      "Image85", "Image82", "Image79", "Image75", "Image73", "Image70", "Image67"}},
    {"bsSkinSpeedButton13",
     "bsSkinSpeedButton19",
     "bsSkinPageControl5",
     "bsSkinTabSheet9",
     "bsSkinTabSheet10",
     "bsSkinSpeedButton47",
     "bsSkinSpeedButton48",
     "bsSkinSpeedButton49",
     "bsSkinSpeedButton50",
     "bsSkinSpeedButton51",
     "bsSkinButton13",
     "bsSkinButton20",
     "bsSkinPopupMenu5",
     "MenuItem7",
     "MenuItem8",
     "bsSkinButton25",
     {"Image104", "Image101", "Image98",  "Image95", "Image92", "Image89", "Image86",
      "Image105", "Image102", "Image99",  "Image97", "Image93", "Image90", "Image87",
      "Image106", "Image103", "Image100", "Image96", "Image94", "Image91", "Image88"}},
};

// The codes of the face pictures, in the same screen order.
constexpr int FaceCodes[21] = {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
                               112, 201, 202, 203, 204, 205, 206, 207, 208, 209};

} // namespace chatslots
