#pragma once

#include <QString>

class CNAXOAdapter;

/// The image that a stage has inserted into Wexo's virtual media and not yet ejected. A stage that is killed
/// in between, or whose eject Wexo kept refusing, leaves this record in the work tree, and the next Qarn that
/// takes the work lock ejects the image: but only while the drive still holds exactly that image, since one
/// that someone else inserted since then is theirs.
namespace InsertedImage {

/// Before the insert. False, and logged, when the record could not be written.
bool leave(const QString& mediaKind, const QString& imageUri);
bool isRecorded();
void clear();

enum class Outcome {
    NoneRecorded,
    Ejected,
    /// The drive holds no image, or another one; the record is gone.
    NotThere,
    /// Wexo kept refusing the look-up or the eject; the record stays for the next Qarn.
    Failed,
};

/// Ejects the recorded image if the drive still holds it, asking as often as the stage's own eject does.
Outcome ejectIfStillInserted(CNAXOAdapter& adapter);

/// The media kind of the record, for messages.
QString recordedMediaKind();

} // namespace InsertedImage
