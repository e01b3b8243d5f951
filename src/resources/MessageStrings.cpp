// SPDX-License-Identifier: GPL-3.0-or-later
#include "resources/MessageStrings.h"

#include <algorithm>
#include <iterator>

namespace qp::resources {
namespace {

// Turns message numbers into the English texts the program shows, taken from a constant table
// compiled into it. loadMessage finds a number by binary search and makes a QString of its text;
// formatMessage gets its text from loadMessage and puts the caller's strings in place of the %s
// and %d markers, from left to right. Both return an empty string for a number the table lacks, so
// a wrong number shows up as a blank text and not as an error. Neither keeps state between calls;
// what they rely on is that the table stays in ascending order of number.
struct Entry {
    // The search key. A new entry has to go at its sorted place, not at the end of the table: the
    // search discards half of the remaining entries at each comparison, so a misplaced number
    // could be missed although it is there. Gaps are harmless, as between 26 and 28. A repeated
    // number would compile, but only the first of the two entries could ever be found.
    int id;
    // Points to a zero-terminated UTF-16 literal that lives as long as the program, so nobody
    // frees it. Literals written next to each other are joined by the compiler without a
    // separator, so a blank between two words must stand inside one of the quoted pieces. Blanks
    // at the ends count as well: 14 ends with one and 15 begins with one, which lets a number be
    // placed between them without adding spaces.
    const char16_t* text;
};

// Sorted by number.
constexpr Entry kMessages[] = {
    {10, u": this mailbox was inaccesible. Check your settings or verify that you are connected to "
         u"the Internet."},
    {14, u"This folder has "},
    {15, u" messages."},
    {18, u"one message."},
    {19, u" no"},
    {20, u" (Press Escape to cancel)"},
    {21, u" (Not all messages were downloaded because the user canceled the retrieval)"},
    {22, u"Are you sure you want to delete the selected message/s?"},
    {23, u"It was not possible to delete the message!"},
    {24, u"It was not possible to delete the messages!"},
    {25, u"It is not allowed to rename the current folder!"},
    {26, u"Local Folder"},
    {28, u"Vextral Quillpost couldn't read some mailbox(es). Please check your settings. Also "
         u"verify that your firewall is not blocking the communications and that you are connected "
         u"to the Internet."},
    {29, u"Loading Message. Please Wait."},
    {36, u"A folder with the same name already exists!"},
    {37, u"It is not allowed to create any subfolder into the current folder!"},
    {38, u"The folder couldn't be created!"},
    {39, u"Cannot delete the folder!"},
    {40, u"It is not allowed to delete the current folder"},
    {41, u" because it has one or more subfolders!"},
    {42, u" messages are unread."},
    {43, u"Delete all messages in the Trash folder?"},
    {46, u"Do you want to clone the current account?"},
    {54, u"The email address is already in the list."},
    {55, u"Add Email"},
    {56, u"New Email"},
    {57, u"Are you sure you want to delete the selected email address?"},
    {59, u"You cannot add a contact to the Address Book withou writing its name and at least one "
         u"email address."},
    {60, u"Are you sure you want to delete the selected address/es?"},
    {61, u"Double click on the email that you want to use."},
    {68, u"The email "},
    {69, u" is already used by another account. It is not possible to have two accounts with the "
         u"same email!"},
    {70, u"There are not any valid email addresses in the Clipboard!"},
    {71, u"The address/es in the Clipboard already are in the current Contact Email List."},
    {72,
     u"Some addresses were not added because they already were in the current Contact Email List."},
    {77, u"Search Messages in Local Folders"},
    {78, u" - No messages were found"},
    {79, u" - Only one message was found"},
    {80, u" messages were found"},
    {81, u"Check your search speci"
         u"fication. Text cannot be empty and zero values cannot be used."},
    {82, u"Are you sure you want to delete this folder and all its contents?"},
    {91, u"Email Files (*"},
    {92, u"Select the non encrypted messages to import into: "},
    {93, u"All Files (*.*)|*.*"},
    {94, u"No messages were imported."},
    {95, u" message/s were imported."},
    {96, u"Some messages couldn't be imported."},
    {97, u"The message "},
    {98, u" cannot be found. Probably it was deleted after you opened the Search window."},
    {107, u"The folder name is not valid because it is a reserved folder name."},
    {120, u"Not connected"},
    {122, u"Rename folder"},
    {123, u"New Name:"},
    {125, u"The folder name is not valid.\nThe following characters are not admitted:\n< (less "
          u"than), > (greater than), : (colon), \" (double quote), / (forward slash), \\ "
          u"(backslash), | vertical bar), ? (question mark), * (asterisk)"},
    {129, u"Subject: "},
    {136, u"Updating Email Accounts information"},
    {140, u"Save Search Results"},
    {141, u"File name:"},
    {143, u"The Trash couldn't be emptied!"},
    {144, u"Deleting the messages in the Trash folder..."},
    {145, u"The Trash was emptied successfully."},
    {146, u"Deleting Off-line messages"},
    {147, u"The message was deleted successfully!"},
    {148, u"The messages were deleted successfully."},
    {149, u"This Search Result has "},
    {150, u"Search Result"},
    {151, u"Subject"},
    {152, u"Date (yyyy/mm/dd)"},
    {153, u"From"},
    {154, u"To"},
    {155, u"CC"},
    {156, u"Size (KB)"},
    {157, u"Are you sure you want delete permanently the %s stored in the cache (the message/s "
          u"will be remain saved in your online account)?"},
    {161, u"The selected message cannot be retrieved because it has been deleted from the online "
          u"account!\nDo you want to download the list of messages to update your screen?"},
    {164, u"Copy instead moving messages from folder to folder"},
    {165, u"Open Message in New Window"},
    {166, u"Show message location"},
    {168, u"One message couldn't be imported."},
    {169, u"One message was imported."},
    {203, u"Decryption failed!"},
    {205, u"Your RSA Private Key failed to be found!"},
    {206, u"Encrypted"},
    {207, u"Not Encrypted"},
    {211, u"You need to create an RSA Public Key before inserting it in a message!\nDo you want to "
          u"create an RSA Key now?"},
    {212, u"Your RSA Public Key is missing!"},
    {213, u"Your RSA Public Key is already attached to this message!"},
    {214, u"Manage Public Keys in your keyring"},
    {215, u"Add New RSA Public Key"},
    {216, u"Key Name"},
    {217, u"Do you want to replace the Public Key named %s with the new one?"},
    {218, u"Do you want to add to your Address Book the Public RSA Key attached to this message?"},
    {219, u"Ask the person who will receive your Public Key to add it to his/her Address Book when "
          u"asked for it. The Public Key will be linked to the email that you used to send it."},
    {223, u"Do you want to overwrite the file %s?"},
    {234, u"Was encrypted"},
    {235, u"Are you sure you want to decrypt the selected message/s?"},
    {236, u"Processing message %d of %d"},
    {237, u" messages were decrypted."},
    {238, u"One message was decrypted."},
    {239, u"None of the selected messages are encrypted."},
    {240, u"Edit Contact"},
    {241, u"Move Contact from Auto to Personal"},
    {242, u"Clone Contact"},
    {244, u"Decrypt RSA encrypted message/s"},
    {245, u"Decrypt RSA encrypted message/s (only local copies will be decrypted)"},
    {247, u"Do not show images in this message"},
    {248, u"Temporarily show images in this message"},
    {251, u"Show images for all messages"},
    {252, u"Only show images for allowed senders"},
    {253, u"Some messages were not exported!"},
    {254, u"Exporting messages"},
    {255, u"All messages were successfully exported"},
    {256, u"Export selected Messages as non encrypted Files..."},
    {257, u"Do you want to overwrite any existing files"},
    {258, u"No messages were exported!"},
    {259, u"It is not possible to import messages into the current folder. Select a valid Local "
          u"Folder!"},
    {262, u"Close"},
    {263, u"Cancel"},
    {266, u"There is already a Public RSA Key (named %s) for the email %s."},
    {274, u"The contact already is included into the %s. Do you want to modify it?"},
    {275, u"Personal Address Book"},
    {276, u"Automatically Collected Address Book"},
    {277, u"New Contact"},
    {278, u"'@' is a reserved character and cannot be used as part of Folder names!"},
    {279, u"This folder doesn't exist!"},
    {281, u"Are you sure you want to delete this search?\nThis action cannot be undone!\n(No "
          u"message will be deleted)"},
    {291, u"Importing Messages"},
    {292, u"\nDo you want to see the list of the messages that couldn't be imported successfully?"},
    {294, u"Select"},
    {295, u"message"},
    {296, u" messages"},
    {297, u"The Off-line cache is already empty!"},
    {299, u"Vextral Quillpost is closing down. Please wait a moment."},
    {301, u"Select the folder where the messages will be saved"},
    {302, u"Folder"},
    {306, u"Deleting On-line messages"},
    {309, u"One message is unread."},
    {311, u"Double click this Tray icon to restore Vextral Quillpost!"},
    {312, u"Click the Vextral Quillpost icon in the system tray to restore it."},
    {313, u"Vextral Quillpost is still running in the system tray."},
    {315, u"Email will be checked automatically."},
    {318, u"All Active accounts will be checked periodically while minimized to the System Tray"},
    {334, u"OK"},
    {336, u"The RSA Public Key was added successfully to your keyring.\nIt is highly recommended "
          u"that you validate it.\nRead 'Validating Public Keys' in the program help to learn to "
          u"validate Public Keys with fingerprints."},
    {337, u"It is highly recommended that your recipient validates the fingerprint of your Public "
          u"Key before using it."},
    {339, u"Always ask for non encrypted text in encrypted messages"},
    {340, u"Attach your RSA Public Key"},
    {341, u"(Click <a href='PK'>here</a> to learn how to validate Public Keys with fingerprints.)"},
    {343, u"This message has an invalid signature.\nIts sender may be fraudulent!"},
    {344, u"The signature for this message cannot be verified because its sender Public Key is not "
          u"available or your Private Key is not active or has changed!"},
    {345, u"The signature for this message cannot be verified because the message is malformed!"},
    {347, u"\nDo you still want to decrypt this message?"},
    {348, u"The message failed to be decypted!\nMost probably your Active Private Key doesn't "
          u"match the Public Key used to encrypt it!"},
    {352, u"Only WAV Sound Files are supported!"},
    {361, u"Do you want to close "},
    {362, u"This Public Key is not linked to any email address."},
    {363, u"Error Log"},
    {370, u"It was not possible to save some of the program settings!"},
    {371, u"The folder where the configuration files are saved was erased or the disk where that "
          u"folder is located was dismounted.\nThe changes in the configuration cannot be saved!"},
    {372, u"For the next 60 seconds the messages will be copied instead moved when they are "
          u"dragged and dropped between folders."},
    {373, u"From now on the messages will be moved from folder to folder when they are dragged and "
          u"dropped."},
    {375, u"Zoom"},
    {382, u"Edit Email"},
    {383, u"Email"},
    {394, u"Decrypting Message"},
    {396,
     u"Somebody tried unsuccessfully to Log On into %s several times on %s, using fake passwords!"},
    {415, u"The message #%d is being verified and decrypted, this can take a while."},
    {416, u"This message was not unencrypted automatically as it should have been.\n"},
    {417, u"Please verify that your proper RSA Private Key is active that the RSA Public Key from "
          u"its sender is linked to its email!\n"},
    {418, u"If all keys are properly configured, click the 'Messages -> Decrypt RSA encrypted "
          u"message/s' menu to decrypt this message"},
    {419, u"Verifying and Decrypting Message"},
    {421, u"One or both of the Spam/Ham Dictionaries are missing. You should reinstall %s to be "
          u"able to Reset them!"},
    {422, u"Do you want to reset the Spam and Ham Dictionaries to their original state?"},
    {423, u"The Spam and Ham Dictionaries were reset to their original state."},
    {424, u"Error. The message canot be read!"},
    {425, u"When running in Wine (Linux) the Visual Styles cannot be set!"},
    {426, u"When running in Wine (Linux) the Email Notifications always will be shown Centered on "
          u"the Screen!"},
    {429, u"Location: "},
    {1001, u"The password that you entered is invalid!"},
    {1002, u"The password that you entered is the same than before!"},
    {1003,
     u"All your messages stored offline will be encrypted with the new password. This can take a "
     u"while. If you want to proceed click Yes, to keep your previous password click Cancel."},
    {1004, u"Are you sure that you want to delete all data saved by Vextral Quillpost, including "
           u"accounts configuration, messages and RSA keys?\nUnless you have a backup the data "
           u"will be lost forever!"},
    {1005, u"You are about to clear all Vextral Quillpost data. Are you sure?\nAfter the data is "
           u"deleted Vextral Quillpost will close down."},
    {1006, u"Password Change"},
    {1007, u"Please wait while all your offline messages are encrypted with the new password. This "
           u"operation cannot be stopped without losing your data."},
    {1008, u"The password could not be changed because a file could not be re-encrypted. Your data "
           u"is still encrypted with the previous password."},
    {1009, u" was not found"},
    {1010, u"The attachment '%s' couldn't be saved!"},
    {1011, u"The selected attachment is an executable file. To prevent running it by mistake, you "
           u"will be able to save but not to open it!"},
    {1012, u"You should decrypt this message before opening it in a new window!"},
    {1013, u"The message file %s cannot be found!"},
    {1014, u"Are you sure you want to delete the current message?"},
    {1015, u"The current message already has been deleted!"},
    {1016, u"Save the current message without encryption"},
    {1017, u"Always show images in messages from "},
    {1018, u"Always show images in messages from domain "},
    {1019, u"Not Found!"},
    {1101, u"Invalid or unrecognised format for RSA key"},
    {1102, u"Encrypting Data"},
    {1103, u"Signing Message"},
    {1104, u"Done. Public and Private RSA keys were successfully created."},
    {1105, u"Canceled by user."},
    {1106, u"The RSA keys failed to be generated!"},
    {1107, u"Enter a Unique File Name"},
    {1108, u"The File Name is invalid"},
    {1109, u"You already have created a key pair, do you want to overwrite it?"},
    {1110, u"Do you want to delete the selected Key Pair?\nIf you do that you will not be able to "
           u"decrypt messages encrypted with it."},
    {1111, u"Do you want to delete the selected Public Key?"},
    {1112, u"The File Name is already in use."},
    {1113, u" Delete the existing key before creating a new one with the same name!"},
    {1114, u"RSA Public Keys (*"},
    {1115, u"The selected file has not the proper file extension ("},
    {1116, u"There is already an RSA Public Key with the same filename. Click Yes to overwrite it, "
           u"click No to rename the new key or click Cancel"},
    {1117, u"New name:"},
    {1118, u"Change Public Key name"},
    {1119, u"The fingerprint for the selected public key is %s.\nDo you want to copy the "
           u"fingerprint to the Clipboard?"},
    {1120, u"Active Key Pair - "},
    {1121, u"Key Size: %d bits %s"},
    {1122, u"Validated"},
    {1123, u"Not Validated"},
    {1124, u"The selected Public Key was already validated!\nDo you want to validate it again?"},
    {1125, u"Validate a Public Key"},
    {1126, u"Fingerprint"},
    {1127, u"Warning!"},
    {1128, u"The Public Key fingerprint doesn't match the one that you entered."},
    {1129, u"Correct value: "},
    {1130, u"Entered value: "},
    {1131, u"(Press Ctrl-C to copy the selected text to the clipboard)"},
    {1132, u"This message cannot be encrypted because the RSA Public Key for %s cannot be found. "
           u"Do you want to send it without encryption?"},
    {1133, u"Do you want to encrypt this message?"},
    {1134, u"The Public Key that is going to be used to encrypt this message has not been "
           u"validated yet.\nIt is highly recommended that you validate it.\nRead 'Validating "
           u"Public Keys' in the program help to learn to validate Public Keys with fingerprints."},
    {1135, u"The message failed to be send and returned the following error: "},
    {1136, u"The text failed to be encrypted!"},
    {1137, u"The signature failed to be calculated!"},
    {1138, u"Either the Subject or the Sender are empty\nPlease fill the text boxes correctly or "
           u"click Cancel."},
    {1139, u"Cannot find the email in the accounts list!"},
    {1140, u"The attached file is not a valid RSA Public Key."},
    {2100, u"The identity of the server %s could not be verified."},
    {2101, u"Reason: "},
    {2102, u"Certificate fingerprint (SHA-256): "},
    {2103, u"Issued to: "},
    {2104, u"Issued by: "},
    {2105, u"Valid until: "},
    {2106, u"Compare the fingerprint with the one published by your mail provider. Do you want to "
           u"trust this certificate for the account %s?"},
    {2110, u"Getting mail for "},
    {2111, u"Retrieving message "},
    {2112, u" of "},
    {2113, u"IMAP Error #1: The message with subject \"%s\" couldn't be retrieved correctly!"},
    {2114, u"Scanning Online Folder"},
    {2115, u"Cannot connect to %s. Please check your settings. Also verify that your firewall is "
           u"not blocking the communications and that you are connected to the Internet."},
    {2116, u"Showing the messages that are stored offline."},
    {2117, u"Deleting the message "},
    {2118, u"Uploading the message "},
    {2119, u"Do you want to mark all uploaded message/s as already read or seen?"},
    {2120, u"Because the Off-line message cache is empty there are not messages to show in "
           u"Off-line mode."},
    {2121, u"Compacting Folder"},
    {2122, u"Uploading messages"},
    {2123, u"It was not possible to delete a message in an online account!"},
    {2124, u"It was not possible to delete some online messages!"},
    {2125, u" at "},
    {2130, u"One message was retrieved."},
    {2131, u" messages were retrieved."},
    {2132, u"%d messages were retrieved from %d accounts."},
    {2133, u"There are no new messages in "},
    {2134, u"any account."},
    {2135, u"One message was retrieved but not saved because the same message already already was "
           u"saved locally!"},
    {2136, u"%d messages were retrieved but not saved because the same messages already already "
           u"were saved locally!"},
    {2137, u"Cannot connect to the following mailbox(es):%s"},
    {2138, u"Cannot connect to the following mailbox(es):%s\nPlease check your settings. Also "
           u"verify that your firewall is not blocking the communications and that you are "
           u"connected to the Internet."},
    {2139, u"Cannot connect to any mailbox.\nPlease verify that your firewall is not blocking the "
           u"communications and that you are connected to the Internet."},
    {2140, u"Vextral Quillpost couldn't read some mailbox(es)."},
    {2141, u"If this error message is occasional it may simply indicate a low bandwidth Internet "
           u"connection that is causing connection troubles."},
    {2142, u"(Some Mailbox(es) couldn't be read)"},
    {2143, u"You Have Got Email (%d)!"},
    {2144, u"You Have Got New Email"},
    {2145, u"Get Messages"},
    {2146, u"Get Messages in all Active Accounts"},
    {2147, u"Get Messages for All Accounts"},
    {2148, u"Get Messages for Active Accounts"},
    {2149, u"Restore"},
    {2150, u"Restore Vextral Quillpost"},
    {2151, u"Connected"},
    {2152, u"Error connecting to "},
    {2153, u"Mark current message for deletion"},
    {2154, u"Download Messages"},
    {2155, u"Off-line mode"},
    {2156, u"Server Certificate"},
    {2157, u"Accept for this account"},
    {2158, u"Refuse"},
    {2159, u"The mailbox %s is in use by another session, so the server refuses a second one "
           u"for now. Please try again in a few minutes."},
    {2160, u" (in use by another session: try again in a few minutes)"},
};

} // namespace

// Returns the text exactly as the table has it, with its outer blanks, line breaks and markup, and
// with the %s and %d markers still in place. A text with markers therefore needs formatMessage to
// be filled in; one without them, such as 262, can be used directly. Negative numbers and zero
// need no special handling, since they simply match no entry.
QString loadMessage(int id) {
    // Gives the first entry whose number is not below the one asked for, which is not necessarily
    // a match. For 27 it stops at 28, for 1 at the first entry, 10, and for 5000 it returns the
    // end of the table. The comparison takes an Entry on the left and a plain int on the right,
    // the order in which lower_bound calls it, so no dummy Entry has to be built for the search.
    const auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), id,
                                     [](const Entry& e, int key) { return e.id < key; });
    // Both tests are needed, in this order. Past the last number the iterator is the end of the
    // table and must not be dereferenced, so that case is settled first. The second test rejects
    // the neighbour found for a gap: without it, asking for 27 would return the text of 28. In
    // either case the caller gets a null QString, for which isEmpty() is true.
    if (it == std::end(kMessages) || it->id != id)
        return {};
    // With no length given, fromUtf16 reads up to the terminating zero, so a zero character inside
    // a text would cut it short. The characters are copied into a new string on each call, so the
    // caller may change the result without touching the table.
    return QString::fromUtf16(it->text);
}

// Fills the markers by position: the first marker takes args[0], the second args[1], whether they
// are written %s or %d. Numbers must arrive already converted to text, so their digits and
// grouping are the caller's choice. For 236, "Processing message %d of %d", the arguments "3" and
// "12" give "Processing message 3 of 12". Rewording a text so that its markers change places means
// changing the order of the arguments wherever it is used.
QString formatMessage(int id, const QStringList& args) {
    // For an unknown number this is empty, the loop below does not run and the result is empty
    // too, whatever arguments were passed.
    const QString text = loadMessage(id);
    // Built separately, so that the positions in the source text stay valid while arguments of any
    // length are put in.
    QString out;
    // Index of the next unused argument. It moves on only when a marker is replaced, so it counts
    // the markers filled so far and never exceeds args.size().
    qsizetype next = 0;
    // Walks the text in UTF-16 units, not whole characters. That is enough here, since the markers
    // are plain ASCII and the two halves of a surrogate pair are copied one after the other,
    // unchanged.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The length test has to come before text[i + 1] is read, so a percent sign at the very
        // end is copied as an ordinary character. The check on the arguments keeps args[next] in
        // range: once they run out, the remaining markers stay visible in the result. For 1121,
        // the single argument "2048" gives "Key Size: 2048 bits %s". Only a lower-case s or d
        // directly after the sign counts, so forms with a width or precision, such as %5d, are not
        // recognised.
        if (text[i] == u'%' && i + 1 < text.size() &&
            (text[i + 1] == u's' || text[i + 1] == u'd') && next < args.size()) {
            // The argument goes into the result and is not scanned again, so a percent sign inside
            // it has no effect. A key named "a%sb" put into 217 appears under that very name and
            // does not use up a further argument, as it could if the markers were replaced by
            // repeated passes over the whole text. An empty argument still uses up its marker,
            // which then vanishes.
            out += args[next++];
            // Steps over the letter of the marker; the loop's own increment then moves past it. In
            // 236 the first percent sign is at index 19: i becomes 20 here and 21 for the next
            // round, the blank before "of". Without this step the letter d would be left behind
            // the inserted number.
            ++i;
        } else {
            // Also reached by a percent sign that starts no marker, which is kept as it is. There
            // is no escape for a literal sign: "%%" stays two signs, and in "%%d" the first is
            // copied while the second still forms a marker with the d.
            out += text[i];
        }
    }
    // Arguments beyond the last marker are dropped without notice, so a count that does not fit
    // the text shows only in the wording. The arguments were inserted as given, without HTML
    // escaping, which matters to a caller that displays the result as rich text.
    return out;
}

} // namespace qp::resources
