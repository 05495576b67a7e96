// The Japanese help's fixed parts in UTF-8, on both systems: a Linux terminal reads UTF-8, a
// Windows console is given the text as UTF-16, and a file or a pipe gets UTF-8 everywhere. One
// putString per entry, the last entry being the closing paragraph. The option lines come from
// the table's Japanese texts.
#include "app/help_text.h"

namespace {

const char* const INTRO[] = {
    "QELVOR はファイルに属する名前付きストリーム (NTFS 上の名前付き代替データ型\n",
    "ストリーム, Linux 上のユーザー拡張属性) を扱うユーティリティーです.\n",
    "バックアップはディレクトリ内のファイルのストリームを, そのディレクトリの\n",
    "ダンプファイル \"qelvor.shd\" に保存し, 復元はそこからストリームを戻します.\n\n",
    "使い方: qelvor <操作> [<スイッチ> ...] <ディレクトリ> ...\n",
    "        qelvor /U [<スイッチ> ...] <ファイル> ...\n",
};

const char* const HEADINGS[] = {
    "\n操作:\n",
    "選択:\n",
    "出力:\n",
    "複数のディレクトリの並行処理:\n",
    "ヘルプ:\n",
};

const char* optionText(int32_t row) { return OPTIONS[row].japanese; }

const char* const NOTES[] = {
    "\nスイッチとオプションはどこに置いても, 混ぜてもかまいません. スイッチの文字は\n",
    "大文字でも小文字でもかまいません. 短いオプションはまとめて書けます (-bsH).\n",
    "-l と -j の値は続けて書き (-lrun.log, -j4), 長いオプションの値は '=' の後に\n",
    "書きます (--log=run.log). \"--\" の後の引数はすべてオペランドです: '-' で始まる\n",
    "<ディレクトリ> には \"--\" か, 前に ./ を付けます. Linux では上記の形だけが\n",
    "スイッチなので, /home/me はディレクトリです.\n",
    "複数の <ディレクトリ> 引数は順に処理します.\n",
    "ワイルドカード表現を <ディレクトリ> 引数に適用することはできません.\n",
    "終了ステータス: 0 エラーなし; 1 エラーを報告した (/V: 違いが見つかった);\n",
    "2 コマンドラインを拒否した (/V: 比較ができなかった).\n\n",
    // The closing paragraph is one entry of two lines; the parentheses say it is meant so.
    ("このプログラムの詳細は QELVOR に付属の README ファイルに記載されています.\n"
     "問題点は, このプログラムの入手元までお知らせください.\n\n"),
};

}  // namespace

const HelpLanguage JAPANESE_HELP_UTF8 = {
    {INTRO, sizeof INTRO / sizeof INTRO[0]},
    HEADINGS,
    optionText,
    {NOTES, sizeof NOTES / sizeof NOTES[0]},
};
