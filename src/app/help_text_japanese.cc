// The Japanese help in UTF-8, the text a Linux terminal shows; one putString per entry, the
// last entry being the closing paragraph. help_text_japanese_sjis.cc holds the same lines in
// Shift_JIS for the Windows console.
#include "app/help_text.h"

namespace {

const char* const LINES[] = {
    "QELVOR は NTFS ボリューム上のファイルに属する名前付き代替データ型ストリーム\n",
    "を扱うユーティリティーです.\n\n",
    "1. 名前付き代替データ型ストリームを保存するには,\n\n",
    "    QELVOR /B [/H] [/K] [/S] <ディレクトリ>\n\n",
    "と打ち込みます. 指定した <ディレクトリ> にダンプファイル \"qelvor.shd\" を\n",
    "作成し, 同じ <ディレクトリ> にあるファイルに対して, それらファイルに属する\n",
    "（名前付き代替データ型ストリームを含む）ストリームのデータをダンプファイル\n",
    "に保存します.\n\n",
    "2. 名前付き代替データ型ストリームを復元するには,\n\n",
    "    QELVOR /R [/S] <ディレクトリ>\n\n",
    "と打ち込みます. 指定した <ディレクトリ> 内のダンプファイル \"qelvor.shd\"\n",
    "を基に, ダンプファイルに保存されていた名前付き代替データ型ストリームを\n",
    "同じ <ディレクトリ> 内のファイルに属するストリームとして復元します.\n\n",
    "3. 指定した <ディレクトリ> 内のダンプファイル \"qelvor.shd\" を削除するには,\n\n",
    "    QELVOR /C [/S] <ディレクトリ>\n\n",
    "と打ち込みます.\n\n",
    "スイッチ /R および /C は同時に指定できます.\n",
    "スイッチ /H は隠し属性・システム属性を持つファイルに属するストリームの保存\n",
    "を許可します.\n",
    "スイッチ /K は暗号化ファイルに属するストリームの保存を抑制します.\n",
    "スイッチ /S を指定すると, 指定した <ディレクトリ> に於ける作業に加え, その\n",
    "サブディレクトリに於いても同じ作業を実施します.\n",
    "１つのコマンドに複数の <ディレクトリ> 引数を持たせることもできます.\n",
    "ワイルドカード表現を <ディレクトリ> 引数に適用することはできません.\n\n",
    // The closing paragraph is one entry of two lines; the parentheses say it is meant so.
    ("このプログラムの詳細は QELVOR に付属の README ファイルに記載されています.\n"
     "問題点は, このプログラムの入手元までお知らせください.\n\n"),
};

}  // namespace

const HelpText JAPANESE_HELP_UTF8 = {LINES, sizeof LINES / sizeof LINES[0]};
