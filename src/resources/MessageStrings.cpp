#include "resources/MessageStrings.h"

#include <algorithm>
#include <iterator>

namespace qp::resources {
namespace {

struct Entry {
    int id;
    const char16_t* text;
};

// Sorted by number.
constexpr Entry kMessages[] = {
    {10, u": this mailbox was inaccesible. Check your settings or verify that you are connected to the Internet."},
    {14, u"This folder has "},
    {15, u" messages."},
    {18, u"one message."},
    {19, u" no"},
    {20, u" (Press Escape to cancel)"},
    {21, u" (Not all messages were downloaded because the user canceled the retrieval)"},
    {22, u"Are you sure you want to delete the selected message/s?"},
    {23, u"It was not possible to delete the message!"},
    {25, u"It is not allowed to rename the current folder!"},
    {26, u"Local Folder"},
    {28, u"Vextral Quillpost couldn't read some mailbox(es). Please check your settings. Also verify that you firewall is not blocking the communications and that you are connected to the Internet."},
    {29, u"Loading Message. Please Wait."},
    {36, u"A folder with the same name already exists!"},
    {37, u"It is not allowed to create any subfolder into the current folder!"},
    {38, u"The folder couldn't be created!"},
    {39, u"Cannot delete the folder!"},
    {40, u"It is not allowed to delete the current folder"},
    {42, u" messages are unread."},
    {43, u"Delete all messages in the Trash folder?"},
    {46, u"Do you want to clone the current account?"},
    {54, u"The email address is already in the list."},
    {55, u"Add Email"},
    {56, u"New Email"},
    {57, u"Are you sure you want to delete the selected email address?"},
    {59, u"You cannot add a contact to the Address Book withou writing its name and at least one email address."},
    {60, u"Are you sure you want to delete the selected address/es?"},
    {61, u"Double click on the email that you want to use."},
    {68, u"The email "},
    {69, u" is already used by another account. It is not possible to have two accounts with the same email!"},
    {70, u"There are not any valid email addresses in the Clipboard!"},
    {71, u"The adress/es in the Clipboard already are in the current Contact Email List."},
    {72, u"Some addresses were not added because they already were in the current Contact Email List."},
    {77, u"Search Messages in Local Folders"},
    {78, u" - No messages were found"},
    {79, u" - Only one message was found"},
    {80, u" messages were found"},
    {81, u"Check your search speci" u"fication. Text cannot be empty and zero values cannot be used."},
    {82, u"Are you sure you want to delete this folder and all its contents?"},
    {91, u"Email Files (*"},
    {92, u"Select the non encrypted messages to import into: "},
    {93, u"All Files (*.*)|*.*"},
    {94, u"No messages were imported."},
    {95, u" message/s were imported."},
    {96, u"Some messages couldn''t be imported."},
    {97, u"The message "},
    {98, u" cannot be found. Probably it was deleted after you opened the Search window."},
    {107, u"The folder name is not valid because it is a reserved folder name."},
    {120, u"Not connected"},
    {122, u"Rename folder"},
    {123, u"New Name:"},
    {125, u"The folder name is not valid.\nThe following characters are not admitted:\n< (less than), > (greater than), : (colon), \" (double quote), / (forward slash), \\ (backslash), | vertical bar), ? (question mark), * (asterisk)"},
    {136, u"Updating Email Accounts information"},
    {140, u"Save Search Results"},
    {141, u"File name:"},
    {143, u"The Trash couldn't be emptied!"},
    {144, u"Deleting the messages in the Trash folder..."},
    {145, u"The Trash was emptied successfully."},
    {146, u"Deleting Off-line messages"},
    {147, u"The message was deleted successfully!"},
    {149, u"This Search Result has "},
    {150, u"Search Result"},
    {151, u"Subject"},
    {152, u"Date (yyyy/mm/dd)"},
    {153, u"From"},
    {154, u"To"},
    {156, u"Size (KB)"},
    {157, u"Are you sure you want delete permanently the %s stored in the cache (the message/s will be remain saved in your online account)?"},
    {161, u"The selected message cannot be retrieved because it has been deleted from the online account!\nDo you want to download the list of messages to update your screen?"},
    {164, u"Copy instead moving messages from folder to folder"},
    {165, u"Open Message in New Window"},
    {166, u"Show message location"},
    {168, u"One message couldn''t be imported."},
    {169, u"One message was imported."},
    {203, u"Decryption failed!"},
    {205, u"Your RSA Private Key failed to be found!"},
    {206, u"Encrypted"},
    {207, u"Not Encrypted"},
    {211, u"You need to create an RSA Public Key before inserting it in a message!\nDo you want to create an RSA Key now?"},
    {212, u"Your RSA Public Key is missing!"},
    {213, u"Your RSA Public Key is already attached to this message!"},
    {214, u"Manage Public Keys in your keyring"},
    {215, u"Add New RSA Public Key"},
    {216, u"Key Name"},
    {217, u"Do you want to replace the Public Key named %s with a the new one?"},
    {218, u"Do you want to add to your Address Book the Public RSA Key attached to this message?"},
    {219, u"Ask the person who will receive your Public Key to add it to his/her Address Book when asked for it. The Public Key will be linked to the email that you used to send it."},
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
    {244, u"Decrypt RSA encripted message/s"},
    {245, u"Decrypt RSA encripted message/s (only local copies will be decrypted)"},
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
    {259, u"It is not possible to import messages into the current folder. Select a valid Local Folder!"},
    {262, u"Close"},
    {263, u"Cancel"},
    {266, u"There is already a Public RSA Key (named %s) for the email %s. Click Yes to replace it with the new one or click Cancel."},
    {274, u"The contact already is included into the %s. Do you want to modify it?"},
    {275, u"Personal Address Book"},
    {276, u"Automatically Collected Address Book"},
    {277, u"New Contact"},
    {278, u"'@' is a reserved character and cannot be used as part of Folder names!"},
    {279, u"This folder doesn't exist!"},
    {281, u"Are you sure you want to delete this search?\nThis action cannot be undone!\n(No message will be deleted)"},
    {291, u"Importing Messages"},
    {292, u"\nDo you want to see the list of the messages that couldn't be imported successfully?"},
    {294, u"Select"},
    {295, u"message"},
    {296, u" messages"},
    {297, u"The Off-line cache is already empty!"},
    {299, u"Vextral Quillpost is closing down. Please wait a moment."},
    {301, u"Select the folder where the messages will be saved"},
    {306, u"Deleting On-line messages"},
    {309, u"One message is unread."},
    {311, u"Double click this Tray icon to restore Vextral Quillpost!"},
    {312, u"Double click Vextral Quillpost Windows Tray icon to restore it."},
    {313, u"QVK is running on the Windows Tray."},
    {315, u"Email will be checked automatically."},
    {318, u"All Active accounts will be checked periodically while minimized to the System Tray"},
    {334, u"OK"},
    {336, u"The RSA Publik Key was added successfully to your keyring.\nIt is highly recommended that you validate it.\nRead 'Validating Public Keys' in the program help to learn to validate Public Keys with fingerprints."},
    {337, u"It is highly recommended that your recipient validates the fingerprint of your Public Key before using it."},
    {339, u"Always ask for non encrypted text in encrypted messages"},
    {340, u"Attach your RSA Public Key"},
    {341, u"(Click <a href='PK'>here</a> to learn how to validate Public Keys with fingerprints.)"},
    {347, u"\nDo you still want to decrypt this message?"},
    {348, u"The message failed to be decypted!\nMost probably your Active Private Key doesn't match the Public Key used to encrypt it!"},
    {352, u"Only WAV Sound Files are supported!"},
    {361, u"Do you want to close "},
    {362, u"This Public Key is not linked to any email address."},
    {363, u"Error Log"},
    {370, u"It was not possible to save some of the program settings!"},
    {371, u"The folder where the configuration files are saved was erased or the disk where that folder is located was dismounted.\nThe changes in the configuration cannot be saved!"},
    {372, u"For the next 60 seconds the messages will be copied instead moved when they are dragged and dropped between folders."},
    {373, u"From now on the messages will moved from folder to folder when they are dragged and dropped."},
    {375, u"Zoom"},
    {382, u"Edit Email"},
    {383, u"Email"},
    {394, u"Decrypting Message"},
    {396, u"Somebody tried unsuccessfully to Log On into %s several times on %s, using fake passwords!"},
    {415, u"The message #%d is being verified and decrypted, this can take a while."},
    {419, u"Verifying and Decrypting Message"},
    {421, u"One or both of the Spam/Ham Dictionaries are missing. You should reinstall %s to be able to Reset them!"},
    {422, u"Do you want to reset the Spam and Ham Dictionaries to their original state?"},
    {423, u"The Spam and Ham Dictionaries were reset to their original state."},
    {424, u"Error. The message canot be read!"},
    {425, u"When running in Wine (Linux) the Visual Styles cannot be set!"},
    {426, u"When running in Wine (Linux) the Email Notifications always will be shown Centered on the Screen!"},
    {429, u"Location: "},
    {1001, u"The password that you entered is invalid!"},
    {1002, u"The password that you entered is the same than before!"},
    {1003, u"All your messages stored offline will be encrypted with the new password. This can take a while. If you want to proceed click Yes, to keep your previous password click Cancel."},
    {1004, u"Are you sure that you want to delete all data saved by Vextral Quillpost, including accounts configuration, messages and RSA keys?\nUnless you have a backup the data will be lost forever!"},
    {1005, u"You are about to clear all Vextral Quillpost data. Are you sure?\nAfter the data is deleted Vextral Quillpost will close down."},
    {1006, u"Password Change"},
    {1007, u"Please wait while all your offline messages are encrypted with the new password. This operation cannot be stopped without losing your data."},
    {1008, u"The password could not be changed because a file could not be re-encrypted. Your data is still encrypted with the previous password."},
};

} // namespace

QString LoadMessage(int id) {
    const auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), id,
                                     [](const Entry& e, int key) { return e.id < key; });
    if (it == std::end(kMessages) || it->id != id)
        return {};
    return QString::fromUtf16(it->text);
}

QString FormatMessage(int id, const QStringList& args) {
    const QString text = LoadMessage(id);
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size() &&
            (text[i + 1] == u's' || text[i + 1] == u'd') && next < args.size()) {
            out += args[next++];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace qp::resources
